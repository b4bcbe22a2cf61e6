#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/Liveness.h"
#include "base/MainQueue.h"
#include "platform/WebAuthSession.h"

namespace drav::platform {

// A web sign-in in the user's own browser (its cookies, its open sessions). The page goes to
// the browser through Workspace::openURL; the callback comes back as a URL that the desktop
// hands to another start of the program, which passes it to the running one, whose shell calls
// deliverCallback. A browser that cannot be started, or reports that it could not open the page,
// ends the flow at once. A closed tab cannot be seen from here: without a callback the flow ends
// as a cancelled login after `timeout`. Main thread only.
class BrowserWebAuthSession : public WebAuthSession {
public:
    static constexpr std::chrono::seconds timeout{600};

    BrowserWebAuthSession() = default;
    ~BrowserWebAuthSession() override;
    BrowserWebAuthSession(const BrowserWebAuthSession&) = delete;
    BrowserWebAuthSession& operator=(const BrowserWebAuthSession&) = delete;

    void start(std::string url, std::string callbackScheme, Accept accepts,
               Completion completion) override;
    void cancel() override;

    // A callback URL for whichever flow waits for it. Returns whether one took it. A URL no
    // waiting flow accepts is logged (never with the URL: it carries the sign-in code) and
    // dropped; the flows keep waiting.
    static bool deliverCallback(const std::string& url);

private:
    void stopWaiting();
    void failWithoutBrowser(const char* logLine);
    void finish(Result<std::string> outcome);

    std::string callbackScheme_;
    Accept accepts_;
    Completion completion_;
    bool started_ = false;
    bool waiting_ = false;
    Timer deadline_;
    Liveness liveness_;
};

class BrowserWebAuthSessionFactory : public WebAuthSessionFactory {
public:
    std::unique_ptr<WebAuthSession> makeSession() override {
        return std::make_unique<BrowserWebAuthSession>();
    }
};

}  // namespace drav::platform
