/*
 * Drives one Yandex sign-in from the tap to the signed-in account. The delegate obtains a code in
 * the browser, exchange() trades it for a token on a worker, and the account store takes over the
 * result. Success, failure and cancellation all finish in end(). The delegate's existence is the
 * in-flight flag, so it is kept through the exchange as well, although its browser part is over by
 * then.
 */
#include "account/YandexSignIn.h"

#include <utility>

#include "account/AccountStore.h"
#include "account/AnalyticsService.h"
#include "account/TessikAPI.h"
#include "account/YandexSignInDelegate.h"
#include "base/AppError.h"
#include "base/Background.h"
#include "base/MainQueue.h"
#include "base/Text.h"
#include "platform/Platform.h"
#include "platform/WebAuthSession.h"

namespace drav {

YandexSignIn::YandexSignIn(AccountStore& account) : account_(account) {}

// Defined here because the header only forward-declares the delegate, and unique_ptr needs the
// complete type to delete it.
YandexSignIn::~YandexSignIn() = default;

void YandexSignIn::start() {
    if (inFlight()) return;
    error_.reset();
    AnalyticsService::shared().track("yandex_signin_tapped");
    // The delegate may report from inside its own call stack; each result waits for a later
    // turn, where dropping the delegate is safe.
    delegate_ = std::make_unique<YandexSignInDelegate>(
        [guard = liveness_.guard([this](std::string code) { exchange(std::move(code)); })](
            std::string code) mutable {
            platform::mainQueue().post(
                [guard, code = std::move(code)]() mutable { guard(std::move(code)); });
        },
        [guard = liveness_.guard([this](std::exception_ptr error) { fail(error); })](
            std::exception_ptr error) mutable {
            platform::mainQueue().post([guard, error]() mutable { guard(error); });
        });
    // Emitted once the delegate exists, so observers already read inFlight() as true and the old
    // message as gone.
    changed.emit();
    delegate_->start();
}

void YandexSignIn::exchange(std::string code) {
    using Reply = TessikAPI::AppleExchangeResponse;
    platform::background().run(
        [code = std::move(code)](const platform::CancelToken& cancel) {
            return TessikAPI::exchangeYandexCode(code, cancel);
        },
        liveness_.guard([this](platform::Result<Reply> result) {
            if (result.ok()) {
                const Reply& reply = result.value();
                // Signing in comes before end(), so whoever reacts to `changed` finds the account
                // already signed in.
                account_.signIn(reply.accessToken, reply.user);
                AnalyticsService::shared().track("yandex_signin_success",
                                                 {{"is_new", reply.isNew.value_or(false)}});
                end(std::nullopt);
                return;
            }
            // The error may be of any type and its text in any encoding, so it is repaired before
            // it goes into the event and the message.
            const std::string description = platform::repairUtf8(describe(result.error()));
            AnalyticsService::shared().track("yandex_signin_exchange_failed",
                                             {{"error", description}});
            end("Не удалось войти через Яндекс: " + description);
        }));
}

void YandexSignIn::fail(std::exception_ptr error) {
    // A login the user cancelled ends without a message; it is counted under an event of its own.
    if (platform::isCanceledLogin(error)) {
        AnalyticsService::shared().track("yandex_signin_canceled");
        end(std::nullopt);
        return;
    }
    const std::string description = platform::repairUtf8(describe(error));
    AnalyticsService::shared().track("yandex_signin_failed", {{"error", description}});
    end("Yandex: " + description);
}

void YandexSignIn::end(std::optional<std::string> error) {
    // Both fields are set before the signal: observers see the flow as over and can fetch the
    // message with takeError(). Dropping the delegate also destroys its session and callbacks, so
    // this must not run inside a call from the delegate.
    delegate_.reset();
    error_ = std::move(error);
    changed.emit();
}

}  // namespace drav
