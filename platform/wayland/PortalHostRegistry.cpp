/*
 * Sends the app id to the portal once and holds back the callers' continuations until the reply is
 * in. The state is shared by the whole process: the first caller sends the call, callers arriving
 * before the reply join the waiting list, and later ones are posted straight away. Forgetting a
 * settled registration starts this cycle again.
 */
#include "platform/wayland/PortalHostRegistry.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QVariantMap>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/Platform.h"
#include "platform/wayland/PortalRequest.h"

namespace drav::platform {
namespace {

struct Registration {
    enum class State { notStarted, pending, settled };
    State state = State::notStarted;
    // Each continuation goes back to its own caller's queue. The queue is held by plain pointer,
    // so it must still exist when the reply arrives.
    std::vector<std::pair<MainQueue*, std::function<void()>>> waiting;
};

Registration& registration() {
    static Registration instance;
    return instance;
}

bool meansNoRegistry(QDBusError::ErrorType type) {
    return type == QDBusError::UnknownMethod || type == QDBusError::UnknownInterface ||
           type == QDBusError::UnknownObject || type == QDBusError::ServiceUnknown;
}

}  // namespace

void PortalHostRegistry::ensureRegistered(MainQueue& queue, QDBusConnection connection,
                                          std::function<void()> then) {
    Registration& state = registration();
    if (state.state == Registration::State::settled) {
        queue.post(std::move(then));
        return;
    }
    // Added before the pending check, so the caller that sends the call and those that merely wait
    // are served by the same loop.
    state.waiting.emplace_back(&queue, std::move(then));
    if (state.state == Registration::State::pending) return;
    state.state = Registration::State::pending;

    QDBusMessage call = QDBusMessage::createMethodCall(
        PortalRequest::service, PortalRequest::objectPath,
        QStringLiteral("org.freedesktop.host.portal.Registry"), QStringLiteral("Register"));
    call.setArguments({QString::fromLatin1(appId), QVariantMap()});
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         const QDBusError error = finished->error();
                         // A front-end without the registry is an ordinary case and is not logged;
                         // other errors are, yet the waiting callers go on either way.
                         if (finished->isError() && !meansNoRegistry(error.type()))
                             log().error("Portal: registering the app id failed: " +
                                         repairUtf8(error.message().toStdString()));
                         Registration& state = registration();
                         state.state = Registration::State::settled;
                         for (auto& [waitingQueue, next] : std::exchange(state.waiting, {}))
                             waitingQueue->post(std::move(next));
                     });
}

void PortalHostRegistry::forgetRegistration() {
    Registration& state = registration();
    // Resetting a pending state would let the next caller send a second Register while the first
    // is still unanswered.
    if (state.state == Registration::State::settled) state.state = Registration::State::notStarted;
}

}  // namespace drav::platform
