#pragma once

#include <QDBusConnection>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Liveness.h"
#include "base/MainQueue.h"
#include "platform/KeyEventPoster.h"

namespace drav::platform {

class DBusSignalRelay;
class PortalPresence;
class PortalRequest;
class UserDefaults;

// The paste keystroke through the desktop's RemoteDesktop portal, as a virtual keyboard: Ctrl+V
// goes out as the physical Left Ctrl and V keys, as the X11 route presses them: a key symbol is
// looked up in the active layout only, and a Russian layout has no "v". The user consents once per
// session (a desktop dialog); where the portal hands out a restore token, it is kept in the user
// defaults and offered next time, so the dialog need not come back after a restart.
class RemoteDesktopKeyPoster : public KeyEventPoster {
public:
    static constexpr const char* restoreTokenKey = "wayland_remote_desktop_restore_token";
    // evdev key codes.
    static constexpr std::int32_t controlKey = 29;  // Left Ctrl
    static constexpr std::int32_t vKey = 47;        // V
    // How long one paste keystroke, all its key events together, waits for the portal's
    // answers: a hung portal holds the program no longer than this.
    static constexpr std::chrono::milliseconds keystrokeBudget{500};

    RemoteDesktopKeyPoster(MainQueue& queue, UserDefaults& defaults);
    ~RemoteDesktopKeyPoster() override;

    // Creates the session, selects the keyboard and starts it; the desktop may ask the user
    // first. `done` runs on the main queue: ok, or not with the reason. A call while connected
    // answers at once; one while connecting waits for the same outcome.
    void connect(std::function<void(bool ok, std::string reason)> done);
    bool isConnected() const { return connected_; }
    // Runs on the main queue when a connected session ends (the user stopped the remote
    // control, the portal went away) with false and the reason, and with true when the poster
    // set a session up again by itself: one the portal took with it when it stopped is set up
    // again once the portal is back. Posting fails while there is none.
    void setSessionHandler(std::function<void(bool connected, std::string reason)> handler) {
        sessionHandler_ = std::move(handler);
    }

    // The paste alone (key 9 with the command flag, down and up) becomes Left Ctrl and V; other
    // events are skipped. False while not connected, when the portal refused a key event or did
    // not answer within the budget; a key pressed here is released even then (past the budget
    // the release goes out unanswered, behind the press).
    bool post(const std::vector<KeyEvent>& events) override;
    // The portal's front-end answers the key calls itself and passes them to the desktop's
    // back-end afterwards: an answer says nothing about the keys having arrived.
    bool confirmsDelivery() const override { return false; }

private:
    void createSession();
    void selectDevices();
    void startSession();
    void finishConnecting(bool ok, const std::string& reason);
    void onSessionClosed();
    void onPortalGone();
    void onPortalBack();
    void endSession(const std::string& reason);
    bool sendKey(std::int32_t key, bool pressed, std::chrono::steady_clock::time_point deadline);

    MainQueue& queue_;
    UserDefaults& defaults_;
    QDBusConnection connection_;
    QString sessionPath_;
    std::unique_ptr<PortalRequest> request_;
    std::unique_ptr<DBusSignalRelay> closed_;
    std::unique_ptr<PortalPresence> presence_;
    std::vector<std::function<void(bool, std::string)>> waiting_;
    std::function<void(bool, std::string)> sessionHandler_;
    std::vector<std::int32_t> pressed_;  // keys whose key-up is still owed, in press order
    bool connecting_ = false;
    bool connected_ = false;
    bool lostWithPortal_ = false;  // set up again once the portal is back
    Liveness liveness_;
};

}  // namespace drav::platform
