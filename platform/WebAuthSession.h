#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/AppError.h"
#include "base/Result.h"

namespace drav::platform {

// How a web sign-in ended without a callback.
class WebAuthSessionError : public AppError {
public:
    static constexpr const char* domain = "WebAuthSession";
    enum class Code {
        canceledLogin = 1,       // the user gave up, or no callback came in time
        browserUnavailable = 2,  // the sign-in page could not be opened
    };

    explicit WebAuthSessionError(Code code) : code(code) {}
    std::string description() const override;

    Code code;
};

// True when the error is the cancelled login (domain WebAuthSession, code 1).
bool isCanceledLogin(const std::exception_ptr& error);

// One sign-in through a web page: shows the page at `url` and waits for the page to send the
// user back to a URL of `callbackScheme`. The flow ends once, with the callback URL or with an
// error; the completion runs on the main queue on a later turn, never inside start().
class WebAuthSession {
public:
    // Decides whether a callback URL of the right scheme belongs to this flow; one that does
    // not is ignored and the flow keeps waiting.
    using Accept = std::function<bool(const std::string& callbackURL)>;
    using Completion = std::function<void(Result<std::string> callbackURL)>;

    // Ends a flow still waiting, without its completion.
    virtual ~WebAuthSession() = default;
    // A session runs one flow; a second start() is ignored.
    virtual void start(std::string url, std::string callbackScheme, Accept accepts,
                       Completion completion) = 0;
    // Ends the flow without its completion.
    virtual void cancel() = 0;
};

// Makes the sessions of the running program (the browser) or of a test (a fake).
class WebAuthSessionFactory {
public:
    virtual ~WebAuthSessionFactory() = default;
    virtual std::unique_ptr<WebAuthSession> makeSession() = 0;
};

}  // namespace drav::platform
