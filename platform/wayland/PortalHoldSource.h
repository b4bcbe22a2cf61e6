#pragma once

#include <QDBusConnection>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/Liveness.h"
#include "base/MainQueue.h"
#include "platform/wayland/HoldSource.h"

class QDBusMessage;

namespace drav::platform {

class DBusSignalRelay;
class PortalPresence;
class PortalRequest;

// The hotkey as a shortcut of the desktop's GlobalShortcuts portal, on the session bus. The
// shortcut is passed when the session is created (some desktops bind only those) and bound right
// after; the desktop may ask the user to confirm or change its trigger. Activated is the press,
// Deactivated the release. Some desktops repeat Activated while the key is held, others never
// send Deactivated: repeats are ignored, and a hold ends by itself after `holdLimit`. A session
// the desktop closes is bound again after a pause that doubles while the closings come soon
// after each other; one the portal took with it when it stopped is bound again once it is back.
class PortalHoldSource : public HoldSource {
public:
    static constexpr std::chrono::seconds firstRebindDelay{1};
    static constexpr std::chrono::seconds longestRebindDelay{300};
    // A session that stayed bound this long was not closed by a desktop that refuses it over and
    // over: the pause before the next binding starts afresh.
    static constexpr std::chrono::seconds settledAfter{60};

    // After a hold ended at the limit, Activated still repeating while the key stays down starts
    // nothing; the key counts as let go at its Deactivated or once Activated has been quiet
    // this long.
    static constexpr std::chrono::milliseconds quietAfterLimit{1000};

    PortalHoldSource(MainQueue& queue, std::string shortcutId, std::string description,
                     std::string preferredTrigger, std::chrono::milliseconds holdLimit);
    ~PortalHoldSource() override;

    void start(Handlers handlers) override;

    // A stored shortcut (macOS virtual key code, Carbon modifier bits) in the portal's trigger
    // syntax: "CTRL+ALT+d", "LOGO+F5" (modifiers in the order CTRL, ALT, SHIFT, LOGO, then the
    // key's symbol name on a US layout). None for a key without a symbol or a lone modifier key.
    // The function bit has no counterpart and is left out.
    static std::optional<std::string> triggerOf(std::uint32_t macKeyCode,
                                                std::uint32_t carbonModifiers);

private:
    void checkInterface();
    void createSession();
    void bindShortcuts();
    void onShortcutSignal(const QDBusMessage& message, bool activated);
    void onSessionClosed();
    void onPortalGone();
    void onPortalBack();
    void dropSession();
    void endHold();
    void endHoldAtLimit();
    void fail(const std::string& reason);
    QVariantList shortcutsArgument() const;

    MainQueue& queue_;
    const std::string shortcutId_, description_, preferredTrigger_;
    const std::chrono::milliseconds holdLimit_;
    Handlers handlers_;
    QDBusConnection connection_;
    QString sessionPath_;
    std::unique_ptr<PortalRequest> request_;
    std::unique_ptr<DBusSignalRelay> activated_, deactivated_, closed_;
    std::unique_ptr<PortalPresence> presence_;
    bool held_ = false;
    bool awaitingLetGo_ = false;  // the limit ended the hold; the key may still be down
    bool failed_ = false;
    bool awaitingPortal_ = false;  // the portal went away; bind again when it is back
    std::chrono::seconds rebindDelay_ = firstRebindDelay;
    Timer rebindTimer_;
    Timer settledTimer_;
    Timer holdLimitTimer_;
    Timer quietTimer_;
    Liveness liveness_;
};

}  // namespace drav::platform
