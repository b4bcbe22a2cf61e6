#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/WebAuthSession.h"

namespace drav::platform {

// Sessions that show nothing: the test plays the browser. Each session's flow is kept for the
// test to look at and to end (callBack, fail). Completions are posted to the main queue, as the
// real session does, and are dropped when the session is gone by then. Main thread only.
class FakeWebAuthSessions : public WebAuthSessionFactory {
public:
    struct Flow {
        std::string url;
        std::string callbackScheme;
        bool started = false;
        bool cancelled = false;
        bool ended = false;
        bool destroyed = false;
        WebAuthSession::Accept accepts;
        WebAuthSession::Completion completion;
    };

    std::unique_ptr<WebAuthSession> makeSession() override;

    // Every session made, oldest first.
    const std::vector<std::shared_ptr<Flow>>& flows() const { return flows_; }
    // The newest flow; none before the first session.
    std::shared_ptr<Flow> last() const { return flows_.empty() ? nullptr : flows_.back(); }

    // The browser comes back to the newest flow with `url`: it ends the flow when the flow waits,
    // the scheme matches and the flow accepts it. Returns whether it did.
    bool callBack(const std::string& url);
    // The newest waiting flow ends with the error.
    void fail(std::exception_ptr error);

private:
    std::vector<std::shared_ptr<Flow>> flows_;
};

}  // namespace drav::platform
