/*
 * Binds one D-Bus signal to one handler for the lifetime of the object: the constructor subscribes
 * the `deliver` slot, which passes each message on, and the destructor cancels with the same four
 * stored strings, since QtDBus finds a subscription by matching them.
 */
#include "platform/wayland/DBusSignalRelay.h"

namespace drav::platform {

DBusSignalRelay::DBusSignalRelay(QDBusConnection connection, const QString& service,
                                 const QString& path, const QString& interface, const QString& name,
                                 Handler handler)
    : connection_(std::move(connection)),
      service_(service),
      path_(path),
      interface_(interface),
      name_(name),
      handler_(std::move(handler)) {
    subscribed_ =
        connection_.connect(service_, path_, interface_, name_, this, SLOT(deliver(QDBusMessage)));
}

DBusSignalRelay::~DBusSignalRelay() {
    // A refused subscription left nothing to cancel.
    if (subscribed_)
        connection_.disconnect(service_, path_, interface_, name_, this,
                               SLOT(deliver(QDBusMessage)));
}

void DBusSignalRelay::deliver(const QDBusMessage& message) {
    // A copy: the handler may destroy this relay.
    const Handler handler = handler_;
    handler(message);
}

}  // namespace drav::platform
