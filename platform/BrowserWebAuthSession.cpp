#include "platform/BrowserWebAuthSession.h"

#include <algorithm>
#include <vector>

#include "base/Log.h"
#include "base/Url.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

namespace drav::platform {
namespace {

// The flows that wait for a callback, oldest first.
std::vector<BrowserWebAuthSession*>& waitingSessions() {
    static std::vector<BrowserWebAuthSession*> sessions;
    return sessions;
}

}  // namespace

BrowserWebAuthSession::~BrowserWebAuthSession() {
    stopWaiting();
}

void BrowserWebAuthSession::start(std::string url, std::string callbackScheme, Accept accepts,
                                  Completion completion) {
    if (started_) return;
    started_ = true;
    callbackScheme_ = std::move(callbackScheme);
    accepts_ = std::move(accepts);
    completion_ = std::move(completion);
    waiting_ = true;
    waitingSessions().push_back(this);
    deadline_ = mainQueue().after(timeout, liveness_.guard([this] {
        finish(Result<std::string>::failure(std::make_exception_ptr(
            WebAuthSessionError(WebAuthSessionError::Code::canceledLogin))));
    }));
    // The browser may also fail after it started (xdg-open finds none, or it exits with an
    // error): then the flow ends at once instead of waiting out its time.
    const bool handedOver = workspace().openURL(url, liveness_.guard([this] {
        failWithoutBrowser("WebAuthSession: the browser could not open the sign-in page");
    }));
    if (!handedOver) failWithoutBrowser("WebAuthSession: the sign-in page could not be opened");
}

void BrowserWebAuthSession::failWithoutBrowser(const char* logLine) {
    log().error(logLine);
    finish(Result<std::string>::failure(std::make_exception_ptr(
        WebAuthSessionError(WebAuthSessionError::Code::browserUnavailable))));
}

void BrowserWebAuthSession::cancel() {
    stopWaiting();
}

void BrowserWebAuthSession::stopWaiting() {
    if (!waiting_) return;
    waiting_ = false;
    deadline_.cancel();
    std::erase(waitingSessions(), this);
}

void BrowserWebAuthSession::finish(Result<std::string> outcome) {
    if (!waiting_) return;
    stopWaiting();
    // A later turn: the owner may drop this session from inside the completion.
    mainQueue().post(liveness_.guard(
        [this, outcome = std::move(outcome)]() mutable { completion_(std::move(outcome)); }));
}

bool BrowserWebAuthSession::deliverCallback(const std::string& url) {
    auto& sessions = waitingSessions();
    if (sessions.empty()) {
        log().info("WebAuthSession: a sign-in callback arrived while no sign-in waits; dropped");
        return false;
    }
    const auto scheme = urlScheme(url);
    // A copy: finishing a flow changes the list.
    const std::vector<BrowserWebAuthSession*> candidates = sessions;
    for (auto* session : candidates) {
        if (scheme != session->callbackScheme_ || !session->accepts_(url)) continue;
        session->finish(Result<std::string>::success(url));
        return true;
    }
    log().info("WebAuthSession: a sign-in callback that no waiting sign-in expects was ignored");
    return false;
}

}  // namespace drav::platform
