/*
 * Turns a portal shortcut's signals into pressed and released calls. Setup is a chain in which
 * each step starts the next from its reply: registering the app id, probing the interface,
 * creating a session, binding the shortcut. A closed session re-enters the chain at session
 * creation, and a restarted portal at registration, while fail() ends it for good. Handlers are
 * posted to the queue instead of being called from inside a signal, and `held_` keeps presses and
 * releases in pairs however the hold ends.
 */
#include "platform/wayland/PortalHoldSource.h"

#include <xkbcommon/xkbcommon.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/MacKeyCodes.h"
#include "platform/Platform.h"
#include "platform/wayland/DBusSignalRelay.h"
#include "platform/wayland/PortalHostRegistry.h"
#include "platform/wayland/PortalPresence.h"
#include "platform/wayland/PortalRequest.h"
#include "platform/wayland/PortalShortcut.h"
#include "platform/wayland/UsKeymap.h"

namespace drav::platform {
namespace {

constexpr const char* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";

// Carbon modifier bits and their names in the trigger syntax, in the syntax's order.
constexpr std::pair<std::uint32_t, const char*> triggerModifiers[] = {
    {0x1000, "CTRL"}, {0x800, "ALT"}, {0x200, "SHIFT"}, {0x100, "LOGO"}};

// Modifiers, and Fn, which keyboards keep to themselves.
bool isModifierSymbol(xkb_keysym_t symbol) {
    // The keysyms from Shift_L to Hyper_R are contiguous and include Control, Caps Lock, Meta, Alt
    // and Super, so one range check covers them all.
    return (symbol >= XKB_KEY_Shift_L && symbol <= XKB_KEY_Hyper_R) ||
           (symbol >= XKB_KEY_ISO_Lock && symbol <= XKB_KEY_ISO_Level5_Lock) ||
           symbol == XKB_KEY_Mode_switch || symbol == XKB_KEY_Num_Lock || symbol == XKB_KEY_XF86Fn;
}

std::string errorText(const QDBusError& error) {
    return repairUtf8((error.name() + ": " + error.message()).toStdString());
}

}  // namespace

std::optional<std::string> PortalHoldSource::triggerOf(std::uint32_t macKeyCode,
                                                       std::uint32_t carbonModifiers) {
    const auto evdev = evdevCodeOfMacKey(macKeyCode);
    const auto symbol = evdev ? usKeysymOfEvdevCode(*evdev) : std::nullopt;
    if (!symbol || isModifierSymbol(*symbol)) return std::nullopt;
    char name[64];
    if (xkb_keysym_get_name(*symbol, name, sizeof name) <= 0) return std::nullopt;
    std::string trigger;
    // The table's order, not the bits' order, decides the text: 0x1800 holds 0x1000 and 0x800,
    // which gives "CTRL+ALT+", and the key name follows, as in "CTRL+ALT+d".
    for (const auto& [bit, modifier] : triggerModifiers)
        if (carbonModifiers & bit) trigger += std::string(modifier) + "+";
    return trigger + name;
}

PortalHoldSource::PortalHoldSource(MainQueue& queue, std::string shortcutId,
                                   std::string description, std::string preferredTrigger,
                                   std::chrono::milliseconds holdLimit)
    : queue_(queue),
      shortcutId_(std::move(shortcutId)),
      description_(std::move(description)),
      preferredTrigger_(std::move(preferredTrigger)),
      holdLimit_(holdLimit),
      connection_(QDBusConnection::sessionBus()) {
    // Qt can only marshal the shortcut list once its type is registered, so this has to precede
    // the first portal call.
    PortalShortcut::registerType();
}

PortalHoldSource::~PortalHoldSource() {
    // The path is empty until a session has been created and again after dropSession(), when there
    // is nothing left to close.
    if (sessionPath_.isEmpty() || failed_) return;
    // The desktop forgets the binding with the session.
    PortalRequest::closeSession(connection_, sessionPath_);
}

void PortalHoldSource::start(Handlers handlers) {
    handlers_ = std::move(handlers);
    if (!connection_.isConnected()) {
        fail("no session bus: " + errorText(connection_.lastError()));
        return;
    }
    // The watch is set up before the first portal call, so a front-end that leaves during the
    // setup is noticed as well.
    presence_ =
        std::make_unique<PortalPresence>(connection_, liveness_.guard([this] { onPortalGone(); }),
                                         liveness_.guard([this] { onPortalBack(); }));
    PortalHostRegistry::ensureRegistered(queue_, connection_,
                                         liveness_.guard([this] { checkInterface(); }));
}

void PortalHoldSource::checkInterface() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        PortalRequest::service, PortalRequest::objectPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({QString::fromLatin1(shortcutsInterface), QStringLiteral("version")});
    auto next = liveness_.guard([this](bool ok, const QDBusError& error) {
        // Only the success of the read counts: a readable `version` proves that the interface
        // exists, and its value is not looked at.
        if (ok)
            createSession();
        else
            fail("the desktop offers no GlobalShortcuts portal (" + errorText(error) + ")");
    });
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(get));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [next](QDBusPendingCallWatcher* finished) mutable {
                         finished->deleteLater();
                         next(!finished->isError(), finished->error());
                     });
}

QVariantList PortalHoldSource::shortcutsArgument() const {
    PortalShortcut shortcut{
        QString::fromStdString(shortcutId_),
        {{QStringLiteral("description"), QString::fromStdString(description_)}}};
    if (!preferredTrigger_.empty())
        shortcut.properties.insert(QStringLiteral("preferred_trigger"),
                                   QString::fromStdString(preferredTrigger_));
    return {QVariant::fromValue(QList<PortalShortcut>{shortcut})};
}

void PortalHoldSource::createSession() {
    // The session's own token is drawn here; PortalRequest adds a second one for the request, so
    // the two objects get different names.
    QVariantMap options{{QStringLiteral("session_handle_token"), PortalRequest::newToken()},
                        {QStringLiteral("shortcuts"), shortcutsArgument().front()}};
    request_ = std::make_unique<PortalRequest>(
        queue_, connection_, shortcutsInterface, QStringLiteral("CreateSession"), QVariantList{},
        options, [this](const PortalRequest::Outcome& outcome) {
            if (!outcome.granted()) {
                fail(outcome.reason("creating the shortcut session"));
                return;
            }
            sessionPath_ = outcome.sessionHandle();
            if (sessionPath_.isEmpty()) {
                fail("the portal named no shortcut session");
                return;
            }
            bindShortcuts();
        });
}

void PortalHoldSource::bindShortcuts() {
    const QString service = QString::fromLatin1(PortalRequest::service);
    // The relays exist before BindShortcuts is sent, so a press or a closing that comes right
    // after the binding is not missed.
    activated_ = std::make_unique<DBusSignalRelay>(
        connection_, service, PortalRequest::objectPath, shortcutsInterface,
        QStringLiteral("Activated"),
        [this](const QDBusMessage& message) { onShortcutSignal(message, true); });
    deactivated_ = std::make_unique<DBusSignalRelay>(
        connection_, service, PortalRequest::objectPath, shortcutsInterface,
        QStringLiteral("Deactivated"),
        [this](const QDBusMessage& message) { onShortcutSignal(message, false); });
    closed_ = std::make_unique<DBusSignalRelay>(
        connection_, service, sessionPath_, PortalRequest::sessionInterface,
        QStringLiteral("Closed"), [this](const QDBusMessage&) { onSessionClosed(); });

    request_ = std::make_unique<PortalRequest>(
        queue_, connection_, shortcutsInterface, QStringLiteral("BindShortcuts"),
        QVariantList{QVariant::fromValue(QDBusObjectPath(sessionPath_)),
                     shortcutsArgument().front(), QString()},
        QVariantMap{}, [this](const PortalRequest::Outcome& outcome) {
            if (!outcome.granted()) {
                fail(outcome.reason("binding the shortcut"));
                return;
            }
            const auto bound = qdbus_cast<QList<PortalShortcut>>(
                outcome.results.value(QStringLiteral("shortcuts")));
            // A granted request may still list other shortcuts or none; without our id in the list
            // the binding counts as failed.
            for (const auto& shortcut : bound) {
                if (shortcut.id.toStdString() != shortcutId_) continue;
                const QString trigger =
                    shortcut.properties.value(QStringLiteral("trigger_description")).toString();
                log().info("PortalHoldSource: shortcut \"" + shortcutId_ + "\" bound to \"" +
                           repairUtf8(trigger.toStdString()) + "\"");
                // The rebind pause is not reset at once: a desktop that binds and then closes the
                // session within the minute would otherwise be asked again every second.
                // dropSession() cancels this timer.
                settledTimer_ = queue_.after(
                    settledAfter, liveness_.guard([this] { rebindDelay_ = firstRebindDelay; }));
                return;
            }
            fail("the desktop did not bind the shortcut");
        });
}

void PortalHoldSource::onShortcutSignal(const QDBusMessage& message, bool activated) {
    const QVariantList args = message.arguments();
    if (failed_ || args.size() < 2) return;
    // The signals come from the portal's shared object, so both the session and the shortcut id
    // have to match; the Closed relay needs no such check because it listens on the session's own
    // path.
    if (args[0].value<QDBusObjectPath>().path() != sessionPath_ ||
        args[1].toString().toStdString() != shortcutId_)
        return;
    // A real release also ends the wait after a hold that hit its limit, so the next Activated
    // starts a new hold at once.
    if (!activated) {
        awaitingLetGo_ = false;
        quietTimer_.cancel();
        endHold();
        return;
    }
    if (held_) return;  // the desktop repeats Activated while the key is held
    if (awaitingLetGo_) {
        // Each repeat starts the quiet period anew: with repeats at 600 and 1200 ms after the
        // limit, the key counts as let go at 2200 ms.
        quietTimer_ =
            queue_.after(quietAfterLimit, liveness_.guard([this] { awaitingLetGo_ = false; }));
        return;
    }
    held_ = true;
    holdLimitTimer_ = queue_.after(holdLimit_, liveness_.guard([this] { endHoldAtLimit(); }));
    queue_.post(liveness_.guard([this] {
        if (handlers_.pressed) handlers_.pressed();
    }));
}

void PortalHoldSource::onSessionClosed() {
    // This runs first because it cancels the settled timer, which could otherwise reset the pause
    // while the rebind is waiting.
    dropSession();
    log().info("PortalHoldSource: the desktop closed the shortcut session; binding it again in " +
               std::to_string(rebindDelay_.count()) + " s");
    rebindTimer_ = queue_.after(rebindDelay_, liveness_.guard([this] { createSession(); }));
    // Doubled after use, so closings in quick succession wait 1, 2, 4 and so on up to 256 s, then
    // 300 s from there on.
    rebindDelay_ = std::min(rebindDelay_ * 2, longestRebindDelay);
}

void PortalHoldSource::onPortalGone() {
    if (failed_ || awaitingPortal_) return;
    dropSession();
    // A rebind still waiting from an earlier closing would call a portal that is not there;
    // onPortalBack() takes over instead.
    rebindTimer_.cancel();
    awaitingPortal_ = true;
    log().info(
        "PortalHoldSource: the portal went away; the shortcut is bound again once it is back");
}

void PortalHoldSource::onPortalBack() {
    // The watch also reports the portal's first appearance, with no departure before it; the flag
    // is false then, and the setup begun by start() goes on undisturbed.
    if (!std::exchange(awaitingPortal_, false)) return;
    log().info("PortalHoldSource: the portal is back; binding the shortcut again");
    PortalHostRegistry::ensureRegistered(queue_, connection_,
                                         liveness_.guard([this] { createSession(); }));
}

// The session is over: its hold ends, and its signals and any request of it are let go.
void PortalHoldSource::dropSession() {
    // The hold ends first so that a key held when the session vanished still gets its release; no
    // Deactivated can arrive once the relays are gone.
    endHold();
    quietTimer_.cancel();
    settledTimer_.cancel();
    awaitingLetGo_ = false;
    request_.reset();
    activated_.reset();
    deactivated_.reset();
    closed_.reset();
    sessionPath_.clear();
}

void PortalHoldSource::endHold() {
    // Deactivated, the limit, a lost session and a failure all end up here; the check lets just
    // the first of them post a release.
    if (!held_) return;
    held_ = false;
    holdLimitTimer_.cancel();
    queue_.post(liveness_.guard([this] {
        if (handlers_.released) handlers_.released();
    }));
}

void PortalHoldSource::endHoldAtLimit() {
    // Waiting begins even if no repeat ever comes: a desktop that sends neither repeats nor
    // Deactivated can start a new hold after one quiet second.
    endHold();
    awaitingLetGo_ = true;
    quietTimer_ =
        queue_.after(quietAfterLimit, liveness_.guard([this] { awaitingLetGo_ = false; }));
}

void PortalHoldSource::fail(const std::string& reason) {
    // The first failure is final: `failed_` is not reset, later reasons are dropped, and further
    // shortcut signals are ignored.
    if (failed_) return;
    endHold();
    rebindTimer_.cancel();
    failed_ = true;
    log().error("PortalHoldSource: " + reason);
    queue_.post(liveness_.guard([this, reason] {
        if (handlers_.failed) handlers_.failed(reason);
    }));
}

}  // namespace drav::platform
