#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "base/Liveness.h"
#include "base/Signal.h"

namespace drav {

class AccountStore;
class YandexSignInDelegate;

// The account's Yandex sign-in, apart from the forms that start it: it lives as long as the
// account store, so a flow the user finishes in the browser after leaving the form still signs
// in, and a failure reaches whichever form shows next. One flow at a time. Main thread only.
class YandexSignIn {
public:
    explicit YandexSignIn(AccountStore& account);
    ~YandexSignIn();
    YandexSignIn(const YandexSignIn&) = delete;
    YandexSignIn& operator=(const YandexSignIn&) = delete;

    // True from the tap until the flow (and its exchange) ends.
    bool inFlight() const { return delegate_ != nullptr; }
    const YandexSignInDelegate* delegate() const { return delegate_.get(); }

    // Sends "yandex_signin_tapped" and starts a flow, dropping a message no form has taken yet.
    // Ignored while a flow runs.
    void start();
    // The message of the flow that ended with one, once: the form that takes it shows it.
    std::optional<std::string> takeError() { return std::exchange(error_, std::nullopt); }

    // Fires when a flow starts and when it ends.
    platform::Signal<> changed;

private:
    void exchange(std::string code);
    void fail(std::exception_ptr error);
    void end(std::optional<std::string> error);

    AccountStore& account_;
    std::unique_ptr<YandexSignInDelegate> delegate_;
    std::optional<std::string> error_;
    platform::Liveness liveness_;
};

}  // namespace drav
