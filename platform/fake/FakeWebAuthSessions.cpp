/*
 * Each session shares a Flow record with the factory: the session writes what it was started with
 * and what became of it, and the test ends the newest flow through the factory. The factory's list
 * keeps the record alive after the session is gone.
 */
#include "platform/fake/FakeWebAuthSessions.h"

#include "base/MainQueue.h"
#include "base/Url.h"
#include "platform/Platform.h"

namespace drav::platform {
namespace {

using Flow = FakeWebAuthSessions::Flow;

bool waits(const Flow& flow) {
    return flow.started && !flow.ended && !flow.cancelled && !flow.destroyed;
}

// Marks the flow ended at once, so a second callBack() or fail() before the queue runs finds
// nothing waiting.
void end(const std::shared_ptr<Flow>& flow, Result<std::string> outcome) {
    flow->ended = true;
    mainQueue().post([flow, outcome = std::move(outcome)]() mutable {
        // Checked when the task runs, not when it is posted, because the session may be destroyed
        // in between.
        if (!flow->destroyed) flow->completion(std::move(outcome));
    });
}

class FakeWebAuthSession : public WebAuthSession {
public:
    explicit FakeWebAuthSession(std::shared_ptr<Flow> flow) : flow_(std::move(flow)) {}
    ~FakeWebAuthSession() override { flow_->destroyed = true; }

    void start(std::string url, std::string callbackScheme, Accept accepts,
               Completion completion) override {
        // A second start is ignored and keeps the first URL and callbacks.
        if (flow_->started) return;
        flow_->started = true;
        flow_->url = std::move(url);
        flow_->callbackScheme = std::move(callbackScheme);
        flow_->accepts = std::move(accepts);
        flow_->completion = std::move(completion);
    }
    void cancel() override { flow_->cancelled = true; }

private:
    std::shared_ptr<Flow> flow_;
};

}  // namespace

std::unique_ptr<WebAuthSession> FakeWebAuthSessions::makeSession() {
    flows_.push_back(std::make_shared<Flow>());
    return std::make_unique<FakeWebAuthSession>(flows_.back());
}

bool FakeWebAuthSessions::callBack(const std::string& url) {
    const auto flow = last();
    // The flow must be known to wait before accepts is called, since only start() sets it. A
    // refused URL leaves the flow waiting, so the test can try another.
    if (!flow || !waits(*flow) || urlScheme(url) != flow->callbackScheme) return false;
    if (!flow->accepts(url)) return false;
    end(flow, Result<std::string>::success(url));
    return true;
}

void FakeWebAuthSessions::fail(std::exception_ptr error) {
    const auto flow = last();
    if (flow && waits(*flow)) end(flow, Result<std::string>::failure(std::move(error)));
}

}  // namespace drav::platform
