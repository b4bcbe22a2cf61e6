#pragma once

#include <QDBusConnection>
#include <functional>

#include "base/MainQueue.h"

namespace drav::platform {

// Newer portal front-ends serve a program outside a sandbox only once it has said which app id it
// is (matching its desktop entry); front-ends without the registry need nothing. Registration
// happens once for the connection, before its first portal session.
class PortalHostRegistry {
public:
    static constexpr const char* appId = "drav";

    // `then` runs on the queue once the registration is settled, whatever its outcome: a
    // front-end that refuses the program says so again at the session's creation, with a reason.
    static void ensureRegistered(MainQueue& queue, QDBusConnection connection,
                                 std::function<void()> then);
    // A new front-end took the portal's name: the next session registers again. A registration
    // on its way is left to finish.
    static void forgetRegistration();
};

}  // namespace drav::platform
