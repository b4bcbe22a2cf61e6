/*
 * Sends the paste keystroke as blocking portal key calls within a session built step by step.
 * connect() has the program registered, then createSession(), selectDevices() and startSession()
 * each send a request whose granted answer starts the next. The steps share request_ for the call
 * in flight and sessionPath_ for the session that later calls address. A step's failure or the
 * final success ends in finishConnecting(), which answers the callers gathered in waiting_; a
 * session lost once connected goes through endSession() to the session handler. post() needs
 * connected_, and pressed_ carries keys still to be released from one call to the next.
 */
#include "platform/wayland/RemoteDesktopKeyPoster.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <algorithm>
#include <utility>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/Platform.h"
#include "platform/UserDefaults.h"
#include "platform/wayland/DBusSignalRelay.h"
#include "platform/wayland/PortalHostRegistry.h"
#include "platform/wayland/PortalPresence.h"
#include "platform/wayland/PortalRequest.h"

namespace drav::platform {
namespace {

constexpr const char* remoteInterface = "org.freedesktop.portal.RemoteDesktop";
constexpr std::uint32_t keyboardDevice = 1;
// The portal keeps the consent until the user revokes it.
constexpr std::uint32_t persistUntilRevoked = 2;

}  // namespace

RemoteDesktopKeyPoster::RemoteDesktopKeyPoster(MainQueue& queue, UserDefaults& defaults)
    : queue_(queue), defaults_(defaults), connection_(QDBusConnection::sessionBus()) {}

RemoteDesktopKeyPoster::~RemoteDesktopKeyPoster() {
    // The path is set as soon as a session exists, so one that is still being connected is closed
    // here too.
    if (sessionPath_.isEmpty()) return;
    PortalRequest::closeSession(connection_, sessionPath_);
}

void RemoteDesktopKeyPoster::connect(std::function<void(bool ok, std::string reason)> done) {
    if (connected_) {
        // Posted rather than called, so the caller never sees `done` run before connect() returns.
        queue_.post([done = std::move(done)] { done(true, {}); });
        return;
    }
    // Queued before the check below: a caller that arrives during an attempt joins it and starts
    // no second session or dialog.
    waiting_.push_back(std::move(done));
    if (connecting_) return;
    connecting_ = true;
    if (!connection_.isConnected()) {
        finishConnecting(false, "no session bus: " +
                                    repairUtf8(connection_.lastError().message().toStdString()));
        return;
    }
    // Made once and kept when an attempt fails, since onPortalBack() depends on it to hear of the
    // portal's return.
    if (!presence_)
        presence_ = std::make_unique<PortalPresence>(connection_,
                                                     liveness_.guard([this] { onPortalGone(); }),
                                                     liveness_.guard([this] { onPortalBack(); }));
    PortalHostRegistry::ensureRegistered(queue_, connection_,
                                         liveness_.guard([this] { createSession(); }));
}

void RemoteDesktopKeyPoster::createSession() {
    // The callback may hold a bare `this`: request_ belongs to this object, and a destroyed
    // request no longer calls back. The same holds for the next two steps.
    request_ = std::make_unique<PortalRequest>(
        queue_, connection_, remoteInterface, QStringLiteral("CreateSession"), QVariantList{},
        QVariantMap{{QStringLiteral("session_handle_token"), PortalRequest::newToken()}},
        [this](const PortalRequest::Outcome& outcome) {
            if (!outcome.granted()) {
                finishConnecting(false, outcome.reason("creating the remote desktop session"));
                return;
            }
            sessionPath_ = outcome.sessionHandle();
            if (sessionPath_.isEmpty()) {
                finishConnecting(false, "the portal named no remote desktop session");
                return;
            }
            // The subscription is tied to the session's own path, which is known only from this
            // answer on.
            closed_ = std::make_unique<DBusSignalRelay>(
                connection_, QString::fromLatin1(PortalRequest::service), sessionPath_,
                PortalRequest::sessionInterface, QStringLiteral("Closed"),
                [this](const QDBusMessage&) { onSessionClosed(); });
            selectDevices();
        });
}

void RemoteDesktopKeyPoster::selectDevices() {
    // Both values are std::uint32_t so that they leave as D-Bus type u, the type the portal
    // expects for these options.
    QVariantMap options{{QStringLiteral("types"), keyboardDevice},
                        {QStringLiteral("persist_mode"), persistUntilRevoked}};
    if (const auto token = defaults_.stringValue(restoreTokenKey); token && !token->empty())
        options.insert(QStringLiteral("restore_token"), QString::fromStdString(*token));
    request_ = std::make_unique<PortalRequest>(
        queue_, connection_, remoteInterface, QStringLiteral("SelectDevices"),
        QVariantList{QVariant::fromValue(QDBusObjectPath(sessionPath_))}, options,
        [this](const PortalRequest::Outcome& outcome) {
            if (!outcome.granted()) {
                finishConnecting(false, outcome.reason("selecting the keyboard"));
                return;
            }
            startSession();
        });
}

void RemoteDesktopKeyPoster::startSession() {
    request_ = std::make_unique<PortalRequest>(
        queue_, connection_, remoteInterface, QStringLiteral("Start"),
        QVariantList{QVariant::fromValue(QDBusObjectPath(sessionPath_)), QString()}, QVariantMap{},
        [this](const PortalRequest::Outcome& outcome) {
            if (!outcome.granted()) {
                finishConnecting(false, outcome.reason("starting the remote desktop session"));
                return;
            }
            // Granting Start does not promise a keyboard, so its bit is checked: devices 3 gives 3
            // & 1 = 1 and passes, devices 2 gives 0 and fails.
            const std::uint32_t devices = outcome.results.value(QStringLiteral("devices")).toUInt();
            if (!(devices & keyboardDevice)) {
                finishConnecting(false, "the desktop granted no keyboard");
                return;
            }
            // A token is good for one use: the portal hands out a new one each time.
            const QString token = outcome.results.value(QStringLiteral("restore_token")).toString();
            // With no token in the answer, the stored one is left as it is.
            if (!token.isEmpty())
                defaults_.setObject(restoreTokenKey, UserDefaults::Value{token.toStdString()});
            connected_ = true;
            finishConnecting(true, {});
        });
}

// Ends an attempt either way. connecting_ is cleared first, so a connect() made from a callback
// can start a new attempt.
void RemoteDesktopKeyPoster::finishConnecting(bool ok, const std::string& reason) {
    connecting_ = false;
    if (ok)
        log().info("RemoteDesktopKeyPoster: connected");
    else
        log().error("RemoteDesktopKeyPoster: " + reason);
    // A failure can leave a half-built session at the portal. It is closed, and the path cleared
    // so that the destructor does not close it again.
    if (!ok && !sessionPath_.isEmpty()) {
        PortalRequest::closeSession(connection_, sessionPath_);
        sessionPath_.clear();
    }
    // The list is emptied before the answers go out, so each waiting caller is answered once.
    for (auto& done : std::exchange(waiting_, {}))
        queue_.post([done = std::move(done), ok, reason] { done(ok, reason); });
}

void RemoteDesktopKeyPoster::onSessionClosed() {
    // An empty path means the session was already given up here, so a late Closed signal reports
    // nothing.
    if (sessionPath_.isEmpty()) return;
    endSession("the desktop closed the remote desktop session");
}

void RemoteDesktopKeyPoster::onPortalGone() {
    if (!connected_ && !connecting_) return;
    // Remembered for a lost attempt as well as a lost session; either makes onPortalBack() connect
    // again.
    lostWithPortal_ = true;
    // Its session and requests went with it: nothing will answer or close them.
    request_.reset();
    closed_.reset();
    // Cleared before finishConnecting(), which would otherwise send a close call for a session
    // that no longer exists.
    sessionPath_.clear();
    if (connecting_)
        finishConnecting(false, "the portal went away");
    else
        endSession("the portal went away");
}

void RemoteDesktopKeyPoster::onPortalBack() {
    // Without this check, a portal that merely starts while no session was wanted could bring up a
    // consent dialog.
    if (!std::exchange(lostWithPortal_, false)) return;
    log().info("RemoteDesktopKeyPoster: the portal is back; setting the session up again");
    // Only success goes to the handler: the loss was reported earlier, and a failed attempt is
    // logged by finishConnecting(). The callback already runs on the main queue, so the handler is
    // called directly.
    connect(liveness_.guard([this](bool ok, const std::string&) {
        if (ok && sessionHandler_) sessionHandler_(true, {});
    }));
}

void RemoteDesktopKeyPoster::endSession(const std::string& reason) {
    log().error("RemoteDesktopKeyPoster: " + reason);
    sessionPath_.clear();
    pressed_.clear();  // the device went with the session
    // Taking connected_ down in the same step limits the report to one per connected session; a
    // session that never got that far reports nothing.
    if (!std::exchange(connected_, false) || !sessionHandler_) return;
    queue_.post([handler = sessionHandler_, reason] { handler(false, reason); });
}

bool RemoteDesktopKeyPoster::sendKey(std::int32_t key, bool pressed,
                                     std::chrono::steady_clock::time_point deadline) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(PortalRequest::service, PortalRequest::objectPath,
                                       remoteInterface, QStringLiteral("NotifyKeyboardKeycode"));
    // The argument types are part of the call's signature: the key code is signed and the state
    // unsigned, hence the cast.
    call.setArguments({QVariant::fromValue(QDBusObjectPath(sessionPath_)), QVariantMap(), key,
                       static_cast<std::uint32_t>(pressed ? 1 : 0)});
    // Rounded up so that a remainder under a millisecond still counts: 0.4 ms becomes 1, where
    // truncation would give 0 and skip waiting for the answer.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        // Out of time: the event still goes, in order behind the earlier ones, so a portal that
        // wakes up releases what it pressed; nobody waits for its answer.
        connection_.send(call);
        log().error("RemoteDesktopKeyPoster: the portal did not answer in time");
        return false;
    }
    // Block runs no event loop, so a session's end is not handled here in the middle of a
    // keystroke.
    const QDBusMessage reply = connection_.call(call, QDBus::Block, static_cast<int>(left.count()));
    if (reply.type() == QDBusMessage::ErrorMessage) {
        log().error("RemoteDesktopKeyPoster: a key event failed: " +
                    repairUtf8(reply.errorMessage().toStdString()));
        return false;
    }
    return true;
}

bool RemoteDesktopKeyPoster::post(const std::vector<KeyEvent>& events) {
    if (!connected_) return false;
    // One deadline for the whole batch: if Ctrl takes 450 ms, V has 50 left. With a hung portal
    // the Ctrl press uses up all 500 ms and its release is then sent without waiting.
    const auto deadline = std::chrono::steady_clock::now() + keystrokeBudget;
    bool ok = true;
    // Releases a key only if it is owed, so a key-up without an earlier press sends nothing. The
    // entry goes before the call: a failed release is not tried again.
    const auto release = [&](std::int32_t key) {
        const auto owed = std::find(pressed_.begin(), pressed_.end(), key);
        if (owed == pressed_.end()) return;
        pressed_.erase(owed);
        // sendKey() stands first so that the release goes out even when an earlier one has failed.
        ok = sendKey(key, false, deadline) && ok;
    };
    for (const auto& event : events) {
        if (event.keyCode != keyCodeV || event.flags != commandFlag) continue;
        if (event.keyDown) {
            for (const std::int32_t key : {controlKey, vKey}) {
                // Owed even when the call failed: the portal may have taken it all the same.
                pressed_.push_back(key);
                if (!sendKey(key, true, deadline)) {
                    // V goes up before Ctrl, the reverse of the presses. If Ctrl's own press
                    // failed, pressed_ holds only 29: the first call finds nothing and the second
                    // releases Ctrl.
                    release(vKey);
                    release(controlKey);
                    return false;
                }
            }
        } else {
            release(vKey);
            release(controlKey);
        }
    }
    return ok;
}

}  // namespace drav::platform
