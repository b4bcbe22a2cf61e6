#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/Liveness.h"
#include "base/MainQueue.h"

class QDBusPendingCallWatcher;

namespace drav::platform {

class DBusSignalRelay;

// One call of a desktop portal that answers later through a Request object's Response signal
// (the consent dialog may sit in between). The Response is subscribed to before the call goes
// out, so a quick answer is not lost. The outcome reaches `done` once, on the main queue;
// destroying the request first means it never does.
class PortalRequest {
public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* objectPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* sessionInterface = "org.freedesktop.portal.Session";

    struct Outcome {
        std::uint32_t response = 2;  // 0 granted, 1 cancelled by the user, 2 failed
        QVariantMap results;
        QString callError;  // the call itself failed (no portal, no such interface)

        bool granted() const { return callError.isEmpty() && response == 0; }
        // The session a CreateSession made (an object path, sent as a string by some portals);
        // empty when none was named.
        QString sessionHandle() const;
        // For the log and the settings: why it was not granted.
        std::string reason(const std::string& what) const;
    };
    using Done = std::function<void(const Outcome&)>;

    // Calls interface.method(arguments..., options) on the portal; `options` gains the
    // handle_token.
    PortalRequest(MainQueue& queue, QDBusConnection connection, const QString& interface,
                  const QString& method, const QVariantList& arguments, QVariantMap options,
                  Done done);
    ~PortalRequest();
    PortalRequest(const PortalRequest&) = delete;
    PortalRequest& operator=(const PortalRequest&) = delete;

    // A token no other request or session of this process uses.
    static QString newToken();
    // Ends a session without waiting for the answer.
    static void closeSession(QDBusConnection& connection, const QString& sessionHandle);

private:
    void listenAt(const QString& path);
    void finish(Outcome outcome);

    MainQueue& queue_;
    QDBusConnection connection_;
    Done done_;
    QString expectedPath_;
    std::unique_ptr<DBusSignalRelay> response_;
    std::unique_ptr<QDBusPendingCallWatcher> call_;
    bool finished_ = false;
    Liveness liveness_;
};

}  // namespace drav::platform
