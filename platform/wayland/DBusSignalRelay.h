#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <functional>

namespace drav::platform {

// Hands one D-Bus signal (by sender, path, interface and name) to a function, on the thread that
// made the relay, until the relay is destroyed. QtDBus delivers signals only to slots, hence
// this small QObject.
class DBusSignalRelay : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const QDBusMessage&)>;

    DBusSignalRelay(QDBusConnection connection, const QString& service, const QString& path,
                    const QString& interface, const QString& name, Handler handler);
    ~DBusSignalRelay() override;

    // False when the bus refused the subscription.
    bool isSubscribed() const { return subscribed_; }

public Q_SLOTS:
    void deliver(const QDBusMessage& message);

private:
    QDBusConnection connection_;
    QString service_, path_, interface_, name_;
    Handler handler_;
    bool subscribed_ = false;
};

}  // namespace drav::platform
