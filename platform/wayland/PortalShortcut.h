#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace drav::platform {

// One shortcut as the GlobalShortcuts portal passes it: (sa{sv}), an id and its properties
// ("description", "preferred_trigger" going out, "trigger_description" coming back).
struct PortalShortcut {
    QString id;
    QVariantMap properties;

    // Makes the type and its list known to QtDBus; safe to call again.
    static void registerType();
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

}  // namespace drav::platform

Q_DECLARE_METATYPE(drav::platform::PortalShortcut)
