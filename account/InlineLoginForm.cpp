/*
 * Drives phone sign-in from number to code to account, and passes Yandex sign-in on to the
 * account's own flow. User actions change the fields on the main queue and emit `changed`;
 * requests run on workers and their callbacks return with a weak pointer, so a form that has gone
 * is simply skipped. While the bot awaits activation, a polling run alternates between a timer and
 * a check until the code is ready or the run is cancelled. Phone text is stored formatted and is
 * reduced to plus and digits before it is sent or compared.
 */
#include "account/InlineLoginForm.h"

#include <utility>

#include "account/AccountStore.h"
#include "account/AnalyticsService.h"
#include "account/AppleSignInDelegate.h"
#include "account/TessikAPI.h"
#include "account/YandexSignIn.h"
#include "base/Background.h"
#include "base/Log.h"
#include "base/Text.h"
#include "base/Url.h"
#include "platform/Platform.h"
#include "platform/Endpoints.h"
#include "platform/Origin.h"

namespace drav {
namespace {

namespace json = platform::json;

// Counts the leading 7, so a full Russian number is that digit plus ten more.
constexpr std::size_t russianDigits = 11;
constexpr std::size_t internationalDigits = 15;
constexpr std::size_t requestCodeDigits = 7;
constexpr std::size_t verifyCharacters = 4;

// The trunk prefix 8 only means the 7 when the user did not type the country code's "+".
bool startsWithPlus(std::string_view text) {
    const std::string trimmed = platform::trimWhitespaceAndNewlines(text);
    return !trimmed.empty() && trimmed.front() == '+';
}

std::string phoneDigits(std::string_view text) {
    std::string digits = InlineLoginForm::digitsOnly(text);
    // "8912" becomes "7912", while "+8612" keeps its 8 because the plus marks it as a country
    // code.
    if (!digits.empty() && digits.front() == '8' && !startsWithPlus(text)) digits.front() = '7';
    return digits;
}

json::Value properties(std::initializer_list<std::pair<const char*, json::Value>> entries) {
    json::Value object = json::Value::object();
    for (const auto& [key, value] : entries) object[key] = value;
    return object;
}

void track(std::string_view event, const json::Value& props = json::Value::object()) {
    AnalyticsService::shared().track(event, props);
}

// A tg link names a bot or a chat: "tg://resolve?domain=...". Nothing in it may break out of
// the one argument the opener gets.
bool isTelegramLink(const std::string& link) {
    constexpr std::string_view prefix = "tg://";
    if (link.size() <= prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = link[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i])
            return false;
    }
    for (const unsigned char c : link)
        if (c <= 0x20 || c >= 0x7F) return false;
    return true;
}

}  // namespace

// One polling run, fixed to the phone it was started with. Timer and reply callbacks carry its id
// and compare it with the current run, so one that arrives late for an ended run does nothing.
struct InlineLoginForm::Poll {
    std::uint64_t id;
    std::string phone;
    platform::Timer wait;
    platform::CancelToken check;
};

std::shared_ptr<InlineLoginForm> InlineLoginForm::make(std::shared_ptr<AccountStore> account) {
    // The callbacks rely on weak_from_this, which gives a usable pointer only when a shared_ptr
    // owns the form.
    return std::shared_ptr<InlineLoginForm>(new InlineLoginForm(std::move(account)));
}

InlineLoginForm::InlineLoginForm(std::shared_ptr<AccountStore> account)
    : account_(std::move(account)), botUsername_(platform::defaultTelegramBotUsername) {
    auto& yandex = account_->yandexSignIn();
    // A flow that failed while no form was on show tells this one.
    errorText_ = yandex.takeError();
    yandexObserver_ = yandex.changed.connect([this] { yandexChanged(); });
}

InlineLoginForm::~InlineLoginForm() {
    // Only polling is cancelled. A code request or a verification under way runs to its end, and
    // its callback still reports the outcome to analytics.
    cancelPolling();
}

// ----- Phone text -----

std::string InlineLoginForm::digitsOnly(std::string_view text) {
    return platform::decimalDigitsAsAscii(text);
}

// The first digit is taken to be the 7 and is not read, since "+7" is written in its place.
// "79123456789" gives "+7 (912) 345-67-89"; a partly typed "791" gives "+7 (91" and "7912" gives
// "+7 (912)".
std::string InlineLoginForm::formatRussianPhone(std::string_view digits) {
    const std::size_t n = std::min(digits.size(), russianDigits);
    const auto part = [&](std::size_t from, std::size_t to) {
        // Does not underflow, because each call below is made only when n is greater than `from`.
        return std::string(digits.substr(from, std::min(n, to) - from));
    };
    std::string result = "+7";
    if (n >= 2) result += " (" + part(1, 4);
    if (n >= 4) result += ")";
    if (n >= 5) result += " " + part(4, 7);
    if (n >= 8) result += "-" + part(7, 9);
    if (n >= 10) result += "-" + part(9, 11);
    return result;
}

std::string InlineLoginForm::formatPhoneInput(std::string_view text) {
    const std::string digits = phoneDigits(text);
    // A lone "+" is kept so that the user can go on to type a country code.
    if (digits.empty()) return startsWithPlus(text) ? "+" : "";
    if (digits.front() == '7')
        return formatRussianPhone(std::string_view(digits).substr(0, russianDigits));
    return "+" + digits.substr(0, internationalDigits);
}

std::string InlineLoginForm::normalizedPhone(std::string_view text) {
    // "+7 (912) 345-67-89" becomes "+79123456789". Text without digits gives an empty string, even
    // if it holds a plus.
    const std::string digits = phoneDigits(text);
    return digits.empty() ? "" : "+" + digits;
}

std::string InlineLoginForm::phoneCountry(std::string_view phone) {
    if (phone.starts_with("+7")) return "RU";
    if (phone.starts_with("+1")) return "US";
    // Other numbers are reported by the two digits after the plus, not by a country name: "+4915"
    // gives "49".
    if (phone.starts_with("+")) return std::string(phone.substr(1, 2));
    return "unknown";
}

std::string InlineLoginForm::maskedPhone(std::string_view phone) {
    std::string masked(phone);
    std::size_t digitsLeft = 0;
    for (const char c : masked) digitsLeft += (c >= '0' && c <= '9');
    for (char& c : masked) {
        if (c < '0' || c > '9') continue;
        // Counts down the digits still to come, this one included, and stars them until two are
        // left: "+79123456789" becomes "+*********89". Characters that are not digits stay.
        if (digitsLeft-- > 2) c = '*';
    }
    return masked;
}

// ----- What the view shows -----

std::string InlineLoginForm::subtitle(Phase phase) {
    switch (phase) {
        case Phase::enterPhone:
            return "Регистрация по номеру телефона. Подтверждение через Telegram-бот.";
        case Phase::needBotActivation:
            return "Открой бота и поделись номером. Затем нажми «Получить код».";
        case Phase::enterCode:
            return "Код пришёл в Telegram. Введи его ниже.";
    }
    return {};
}

bool InlineLoginForm::canRequestCode(std::string_view phone, bool loading) {
    // The country code counts as well, so "+7 (912) 345" with its seven digits is just enough.
    return !loading && digitsOnly(phone).size() >= requestCodeDigits;
}

bool InlineLoginForm::canVerify(std::string_view code, bool loading) {
    return !loading && platform::characterCount(code) >= verifyCharacters;
}

bool InlineLoginForm::canStartYandexSignIn(bool yandexInFlight, bool loading, bool appleInFlight) {
    return !yandexInFlight && !loading && !appleInFlight;
}

std::optional<std::string> InlineLoginForm::openableBotLink(
    const std::optional<std::string>& link) {
    if (!link || link->empty()) return std::nullopt;
    // A link passes when an origin can be read from it or when it is a Telegram link; for anything
    // else the view gets no link to open.
    if (platform::Origin::of(*link) || isTelegramLink(*link)) return link;
    return std::nullopt;
}

// ----- Edits -----

const std::string& InlineLoginForm::onPhoneChange(std::string text) {
    std::string masked = formatPhoneInput(text);
    // Compares the formatted text, so an edit that formats to what is already stored emits
    // nothing, and a view that writes the result back does not set off another round.
    if (masked != phone_) {
        phone_ = std::move(masked);
        changed.emit();
    }
    return phone_;
}

void InlineLoginForm::setCode(std::string code) {
    if (code == code_) return;
    code_ = std::move(code);
    changed.emit();
}

// ----- Phone sign-in -----

void InlineLoginForm::requestCode() {
    // This copy is both what is sent and what the reply is later checked against.
    const std::string phone = normalizedPhone(phone_);
    platform::log().info("inline.requestCode tapped phone=" + maskedPhone(phone));
    loading_ = true;
    errorText_.reset();
    changed.emit();
    track("login_code_requested", properties({{"phone_country", phoneCountry(phone)}}));

    using Reply = TessikAPI::RequestCodeResponse;
    platform::background().run(
        [phone](const platform::CancelToken& cancel) {
            return TessikAPI::requestCode(phone, cancel);
        },
        [weak = weak_from_this(), phone](platform::Result<Reply> result) {
            // A null form does not end the callback at once: the log line and the analytics event
            // come first, and only the changes to the form are skipped.
            const auto self = weak.lock();
            if (!result.ok()) {
                const std::string description = platform::repairUtf8(describe(result.error()));
                platform::log().error("inline.requestCode failed: " + description);
                track("login_code_failed", properties({{"error", description}}));
                if (!self) return;
                self->errorText_ = description;
                self->loading_ = false;
                self->changed.emit();
                return;
            }
            const Reply& reply = result.value();
            // Every status other than "code_sent" leads to bot activation.
            const bool codeSent = reply.status == "code_sent";
            if (codeSent)
                track("login_code_delivered", properties({{"channel", "telegram"}}));
            else
                track("login_bot_activation_required");
            if (!self) return;
            // A reply for a number the user has since changed would move the form on with the
            // wrong number.
            if (normalizedPhone(self->phone_) == phone) {
                self->botLink_ = reply.botLink;
                self->botUsername_ = reply.botUsername;
                if (reply.devCode) self->code_ = *reply.devCode;
                self->phase_ = codeSent ? Phase::enterCode : Phase::needBotActivation;
            }
            // Outside the number check on purpose: a reply for an old number must still end the
            // loading state, or the buttons would stay disabled.
            self->loading_ = false;
            self->changed.emit();
        });
}

void InlineLoginForm::startActivationPolling() {
    // Ends an earlier run first, so at most one is current. The new id makes callbacks of the old
    // one recognisable.
    cancelPolling();
    poll_ = std::make_unique<Poll>(Poll{++nextPollId_, normalizedPhone(phone_), {}, {}});
    scheduleActivationCheck();
}

void InlineLoginForm::scheduleActivationCheck() {
    // Needs a current run: both callers have just set or checked poll_. Each call arms a single
    // check, and the next is armed only once the reply is in, so checks of one run do not overlap
    // and the interval counts from the end of the last.
    const auto id = poll_->id;
    poll_->wait = platform::mainQueue().after(pollInterval, [weak = weak_from_this(), id] {
        if (const auto self = weak.lock()) self->runActivationCheck(id);
    });
}

void InlineLoginForm::runActivationCheck(std::uint64_t pollId) {
    // The timer may fire after the run was cancelled or replaced.
    if (!poll_ || poll_->id != pollId) return;
    using Reply = TessikAPI::ActivationStatusResponse;
    poll_->check = platform::background().run(
        [phone = poll_->phone](const platform::CancelToken& cancel) {
            return TessikAPI::checkActivation(phone, cancel);
        },
        [weak = weak_from_this(), pollId](platform::Result<Reply> result) {
            const auto self = weak.lock();
            if (!self || !self->poll_ || self->poll_->id != pollId) return;
            // Both flags are needed: with the bot activated but the code not ready, polling goes
            // on. A failed check is treated the same way, without an error on show, and there is
            // no limit on the number of tries.
            if (result.ok() && result.value().activated && result.value().codeReady) {
                platform::log().info("inline.poll: activation detected → enterCode");
                // The run ends before `changed` is emitted, so observers already see a form that
                // no longer polls.
                self->poll_.reset();
                self->phase_ = Phase::enterCode;
                self->changed.emit();
                return;
            }
            self->scheduleActivationCheck();
        });
}

void InlineLoginForm::cancelPolling() {
    if (!poll_) return;
    // Cancelling may come too late for a reply already on its way back; dropping the run is what
    // makes that reply fail its id check.
    poll_->check.cancel();
    poll_.reset();
}

void InlineLoginForm::changeNumber() {
    // Without this, a check that succeeds later would move the form from the number field to the
    // code field.
    cancelPolling();
    phase_ = Phase::enterPhone;
    changed.emit();
}

void InlineLoginForm::editNumber() {
    phase_ = Phase::enterPhone;
    changed.emit();
}

void InlineLoginForm::verify() {
    platform::log().info("inline.verify tapped");
    loading_ = true;
    errorText_.reset();
    changed.emit();
    // Taken now, so the request and the analytics event name the same number even if the field is
    // edited meanwhile.
    const std::string phone = normalizedPhone(phone_);
    // A pasted code may bring a line break along; QLineEdit keeps it.
    const TessikAPI::PhoneCodeBody body{phone, platform::trimWhitespaceAndNewlines(code_)};

    using Reply = TessikAPI::VerifyResponse;
    platform::background().run(
        [body](const platform::CancelToken& cancel) {
            return TessikAPI::post<Reply>("/api/auth/verify", body, std::nullopt, cancel);
        },
        [weak = weak_from_this(), account = account_, phone](platform::Result<Reply> result) {
            const auto self = weak.lock();
            if (result.ok()) {
                const Reply& reply = result.value();
                // The callback holds the account by a strong pointer, so the sign-in is completed
                // even when the form is gone. It comes before track, which reads the token at the
                // call, so the event can carry the new one.
                account->signIn(reply.accessToken, reply.user);
                track("login_success", properties({{"phone_country", phoneCountry(phone)},
                                                   {"balance_tokens", reply.user.balanceTokens}}));
                if (!self) return;
                self->loading_ = false;
                self->changed.emit();
                return;
            }
            const std::string description = platform::repairUtf8(describe(result.error()));
            platform::log().error("inline.verify failed: " + description);
            track("login_failed", properties({{"error", description}}));
            if (!self) return;
            self->errorText_ = description;
            self->loading_ = false;
            self->changed.emit();
        });
}

// ----- Yandex -----

void InlineLoginForm::startYandexSignIn() {
    // The old error goes before the flow starts, so that an error reported by the new flow is not
    // wiped out.
    errorText_.reset();
    changed.emit();
    account_->yandexSignIn().start();
}

bool InlineLoginForm::yandexInFlight() const {
    return account_->yandexSignIn().inFlight();
}

const YandexSignInDelegate* InlineLoginForm::yandexAuthDelegate() const {
    return account_->yandexSignIn().delegate();
}

void InlineLoginForm::yandexChanged() {
    // An error is replaced only by a newer one; a change without an error leaves the text alone.
    // `changed` is emitted either way, as the view also shows whether the flow is running.
    if (auto error = account_->yandexSignIn().takeError()) errorText_ = std::move(error);
    changed.emit();
}

}  // namespace drav
