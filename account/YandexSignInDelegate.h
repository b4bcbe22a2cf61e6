#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "base/Liveness.h"
#include "platform/WebAuthSession.h"

namespace drav {

// Runs the Yandex OAuth authorisation-code flow in a web sign-in session and hands back the code
// or the failure (the cancelled login included). The session lives as long as the delegate; a
// delegate that goes away ends its flow silently. Main thread only; the results may call back
// into whoever owns the delegate only through a later main-queue turn.
class YandexSignInDelegate {
public:
    using OnSuccess = std::function<void(std::string code)>;
    using OnFailure = std::function<void(std::exception_ptr error)>;

    static constexpr const char* clientId = "a7e3c1f09b2d4e6f8a1c3e5b7d9f0a2c";
    static constexpr const char* redirectURI = "dravik://oauth/yandex";
    static constexpr const char* callbackScheme = "dravik";
    // Longer codes are refused rather than passed to the account service.
    static constexpr std::size_t maxCodeBytes = 512;

    YandexSignInDelegate(OnSuccess onSuccess, OnFailure onFailure);

    // The authorize page with response_type, client_id, redirect_uri, force_confirm and a fresh
    // random state (32 hexadecimal digits); then the session starts. A callback counts only
    // with that state.
    void start();

    const platform::WebAuthSession* session() const { return session_.get(); }
    const std::string& state() const { return state_; }

private:
    void complete(platform::Result<std::string> outcome);

    OnSuccess onSuccess_;
    OnFailure onFailure_;
    std::unique_ptr<platform::WebAuthSession> session_;
    std::string state_;
    platform::Liveness liveness_;
};

}  // namespace drav
