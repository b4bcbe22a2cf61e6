/*
 * Translates changes of the portal name's owner into `gone` and `back`, and resets the app id
 * registration in between.
 */
#include "platform/wayland/PortalPresence.h"

#include <QDBusServiceWatcher>

#include "platform/wayland/PortalHostRegistry.h"
#include "platform/wayland/PortalRequest.h"

namespace drav::platform {

PortalPresence::PortalPresence(QDBusConnection connection, std::function<void()> gone,
                               std::function<void()> back)
    : watcher_(std::make_unique<QDBusServiceWatcher>(QString::fromLatin1(PortalRequest::service),
                                                     connection,
                                                     QDBusServiceWatcher::WatchForOwnerChange)) {
    QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged,
                     [gone = std::move(gone), back = std::move(back)](
                         const QString&, const QString& oldOwner, const QString& newOwner) {
                         // A name can pass directly from one owner to another; both callbacks then
                         // run, `gone` first, so old sessions are dropped before new ones are
                         // made.
                         if (!oldOwner.isEmpty()) gone();
                         if (newOwner.isEmpty()) return;
                         // The new front-end knows nothing of us, our app id included.
                         PortalHostRegistry::forgetRegistration();
                         // Called after the reset, because a callback that asks for registration
                         // would otherwise find it settled and skip it.
                         back();
                     });
}

PortalPresence::~PortalPresence() = default;

}  // namespace drav::platform
