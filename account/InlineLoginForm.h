#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/CancelToken.h"
#include "base/MainQueue.h"
#include "base/Signal.h"

namespace drav {

class AccountStore;
class AppleSignInDelegate;
class YandexSignInDelegate;

// The sign-in card's state and actions, without a view: phone sign-in with the code from the
// Telegram bot (enter the number, wait for the bot, enter the code) and Yandex ID. The view owns
// one form and shows what it holds; a view built anew makes a new form, so it starts fresh.
//
// Requests run on workers and come back on the main queue. Their completions hold the form
// weakly and the account store strongly: for a form that is gone they still sign in, log and
// send their events, and leave the form alone. The Yandex flow belongs to the account store
// (YandexSignIn): every form shows it in flight, and the form on show when it fails (or the next
// one made) shows its message. Main thread only.
class InlineLoginForm : public std::enable_shared_from_this<InlineLoginForm> {
public:
    enum class Phase { enterPhone, needBotActivation, enterCode };

    static constexpr auto pollInterval = std::chrono::seconds(2);

    static std::shared_ptr<InlineLoginForm> make(std::shared_ptr<AccountStore> account);
    ~InlineLoginForm();
    InlineLoginForm(const InlineLoginForm&) = delete;
    InlineLoginForm& operator=(const InlineLoginForm&) = delete;

    // ----- Phone text -----
    // The decimal digits of the text, each as its ASCII digit, in order; decimal digits of other
    // scripts count, other numerals (fractions, superscripts, circled numbers) do not.
    static std::string digitsOnly(std::string_view text);
    // The growing Russian mask "+7 (999) 123-45-67" of a run of digits whose first one stands
    // for the 7; digits after the eleventh are not shown.
    static std::string formatRussianPhone(std::string_view digits);
    // What the phone field shows for its text: a Russian number (a leading 7, or a leading 8 as
    // the trunk prefix when the text does not start with "+") in the mask, any other number as
    // "+" and at most 15 digits. A lone "+" stays, so "+86..." can be typed; no digit gives "".
    static std::string formatPhoneInput(std::string_view text);
    // "+" and every digit, the trunk prefix 8 read as 7 as above; "" without a digit.
    static std::string normalizedPhone(std::string_view text);
    // "RU" for "+7...", "US" for "+1...", else the (at most two) digits after "+"; "unknown" for
    // an empty number.
    static std::string phoneCountry(std::string_view normalizedPhone);
    // The number for the log: "+" and "*" for every digit but the last two.
    static std::string maskedPhone(std::string_view normalizedPhone);

    // ----- What the view shows -----
    static std::string subtitle(Phase phase);
    static bool canRequestCode(std::string_view phone, bool loading);
    static bool canVerify(std::string_view code, bool loading);
    static bool canStartYandexSignIn(bool yandexInFlight, bool loading, bool appleInFlight);
    // The bot link when it is a URL the desktop may open: http, https or tg. Any other scheme
    // would start whatever program claims it.
    static std::optional<std::string> openableBotLink(const std::optional<std::string>& link);

    Phase phase() const { return phase_; }
    const std::string& phone() const { return phone_; }
    const std::string& code() const { return code_; }
    bool loading() const { return loading_; }
    const std::optional<std::string>& errorText() const { return errorText_; }
    const std::optional<std::string>& botLink() const { return botLink_; }
    const std::string& botUsername() const { return botUsername_; }
    bool isPolling() const { return poll_ != nullptr; }
    bool yandexInFlight() const;
    bool appleInFlight() const { return appleInFlight_; }
    const YandexSignInDelegate* yandexAuthDelegate() const;
    const AppleSignInDelegate* appleAuthDelegate() const { return appleAuthDelegate_.get(); }

    bool requestCodeEnabled() const { return canRequestCode(phone_, loading_); }
    bool verifyEnabled() const { return canVerify(code_, loading_); }
    bool yandexSignInEnabled() const {
        return canStartYandexSignIn(yandexInFlight(), loading_, appleInFlight_);
    }
    std::optional<std::string> botLinkToOpen() const { return openableBotLink(botLink_); }

    // Fires after any field above has changed.
    platform::Signal<> changed;

    // ----- Edits and actions -----
    // The phone field's new text; the form keeps it masked. Returns what the field should show.
    const std::string& onPhoneChange(std::string text);
    void setCode(std::string code);

    // "Получить код" and "Прислать заново".
    void requestCode();
    // The bot block came on screen: a check of the number every 2 s until the bot is activated
    // with the code ready. Checks that fail are silent.
    void startActivationPolling();
    // The bot block left the screen. A check still on its way changes nothing.
    void cancelPolling();
    // "Изменить номер" in the bot block.
    void changeNumber();
    // "Изменить" in the code step.
    void editNumber();
    // "Войти".
    void verify();
    // "Войти через Яндекс ID".
    void startYandexSignIn();

private:
    struct Poll;

    explicit InlineLoginForm(std::shared_ptr<AccountStore> account);
    void scheduleActivationCheck();
    void runActivationCheck(std::uint64_t pollId);
    // The Yandex flow started or ended: its message, if any, becomes this form's.
    void yandexChanged();

    std::shared_ptr<AccountStore> account_;
    Phase phase_ = Phase::enterPhone;
    std::string phone_;
    std::string code_;
    bool loading_ = false;
    std::optional<std::string> errorText_;
    std::optional<std::string> botLink_;
    std::string botUsername_;
    std::unique_ptr<Poll> poll_;
    std::uint64_t nextPollId_ = 0;
    std::unique_ptr<AppleSignInDelegate> appleAuthDelegate_;
    bool appleInFlight_ = false;
    platform::Connection yandexObserver_;
};

}  // namespace drav
