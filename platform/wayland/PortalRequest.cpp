/*
 * Makes one portal call and reports its result once through `done`. The result comes either from
 * an error reply to the call or from the Response signal on a separate Request object, so the
 * signal is subscribed to before the call goes out. Both ways meet in finish(), which keeps the
 * first result and posts it to the queue.
 */
#include "platform/wayland/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "platform/wayland/DBusSignalRelay.h"

namespace drav::platform {
namespace {

constexpr const char* requestInterface = "org.freedesktop.portal.Request";

// Where the portal puts the Request object of a token: the sender's unique name without the
// colon, dots turned into underscores.
QString requestPath(const QDBusConnection& connection, const QString& token) {
    // For the unique name ":1.42" and the token "drav3" the path ends in "/request/1_42/drav3".
    QString sender = connection.baseService();
    sender.remove(0, 1).replace('.', '_');
    return QStringLiteral("%1/request/%2/%3").arg(PortalRequest::objectPath, sender, token);
}

}  // namespace

std::string PortalRequest::Outcome::reason(const std::string& what) const {
    // A call error comes first, since no Response was received then. Response 1 means the user
    // cancelled; a 2 reads "binding the shortcut failed (response 2)".
    if (!callError.isEmpty()) return what + " failed: " + callError.toStdString();
    if (response == 1) return what + " was declined";
    return what + " failed (response " + std::to_string(response) + ")";
}

QString PortalRequest::Outcome::sessionHandle() const {
    const QVariant value = results.value(QStringLiteral("session_handle"));
    // Portals send the handle as a string or as an object path, so both are accepted; a missing
    // entry gives an empty string, which callers have to check.
    if (value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

PortalRequest::PortalRequest(MainQueue& queue, QDBusConnection connection, const QString& interface,
                             const QString& method, const QVariantList& arguments,
                             QVariantMap options, Done done)
    : queue_(queue), connection_(std::move(connection)), done_(std::move(done)) {
    const QString token = newToken();
    options.insert(QStringLiteral("handle_token"), token);
    expectedPath_ = requestPath(connection_, token);
    // A Response can follow the call at once; subscribing only after the reply could miss it.
    listenAt(expectedPath_);

    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, method);
    QVariantList all = arguments;
    // Portal methods take the options map as their last argument, after the method's own.
    all.append(options);
    call.setArguments(all);
    // The call returns the Request at once; only the Response waits for the user.
    call_ = std::make_unique<QDBusPendingCallWatcher>(connection_.asyncCall(call));
    QObject::connect(
        call_.get(), &QDBusPendingCallWatcher::finished, [this](QDBusPendingCallWatcher* watcher) {
            const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
            if (reply.isError()) {
                Outcome outcome;
                outcome.callError = reply.error().name() + ": " + reply.error().message();
                finish(std::move(outcome));
                return;
            }
            // Portals older than the token scheme choose their own path.
            const QString path = reply.value().path();
            // Listening at the new path replaces the first subscription. Once a result is in,
            // there is nothing left to listen for.
            if (!finished_ && !path.isEmpty() && path != expectedPath_) listenAt(path);
        });
}

PortalRequest::~PortalRequest() = default;

QString PortalRequest::newToken() {
    // One counter serves sessions and requests alike, so tokens do not repeat within the process.
    static unsigned counter = 0;
    return QStringLiteral("drav%1").arg(++counter);
}

void PortalRequest::closeSession(QDBusConnection& connection, const QString& sessionHandle) {
    // Sent without waiting for a reply, which lets a destructor call it.
    connection.send(QDBusMessage::createMethodCall(service, sessionHandle, sessionInterface,
                                                   QStringLiteral("Close")));
}

void PortalRequest::listenAt(const QString& path) {
    response_ = std::make_unique<DBusSignalRelay>(
        connection_, QString::fromLatin1(service), path, requestInterface,
        QStringLiteral("Response"), [this](const QDBusMessage& message) {
            Outcome outcome;
            const QVariantList args = message.arguments();
            if (args.size() >= 2) {
                outcome.response = args[0].toUInt();
                outcome.results = qdbus_cast<QVariantMap>(args[1]);
            }
            finish(std::move(outcome));
        });
}

void PortalRequest::finish(Outcome outcome) {
    // An error reply and a Response could both arrive; the later one is dropped here.
    if (finished_) return;
    finished_ = true;
    queue_.post(liveness_.guard([this, outcome = std::move(outcome)] {
        // `done` may destroy this request, as when binding replaces the request that created the
        // session. The local copy keeps the running callback alive, and no member may be touched
        // after the call.
        const Done done = std::move(done_);
        done(outcome);
    }));
}

}  // namespace drav::platform
