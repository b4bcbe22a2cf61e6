#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/MainQueue.h"
#include "base/Signal.h"

// Xlib's own types, declared here so that users of the session do not inherit Xlib's macros.
struct _XDisplay;
union _XEvent;

namespace drav::platform {

// What the X server made of a request.
struct XStatus {
    bool connected = true;  // false: there is no display, or its connection is gone
    int errorCode = 0;      // 0, or the first X error the request caused (BadWindow, BadAccess...)
    int requestCode = 0;    // the major and minor opcodes of the request that failed
    int minorCode = 0;
    std::string errorText;  // the error's name as Xlib gives it

    bool ok() const { return connected && errorCode == 0; }
    // For log lines: "no X connection", or the error's name with the failing request.
    std::string description() const;
};

// The program's one way to the X server, shared by every X11 service. It holds two connections:
// requests made from any thread go over one (one at a time, each followed by XSync so its error
// comes back as a status), and the other belongs to a reader thread that posts the events it
// receives to the main queue. X errors never end the process: they become statuses, and a lost
// server makes the session unavailable. Without a display the session is unavailable from the
// start and every request answers "not connected".
class X11Session {
public:
    using Request = std::function<void(_XDisplay*)>;
    using EventHandler = std::function<void(const _XEvent&)>;

    // Connects to `displayName`, or to $DISPLAY when it is empty.
    explicit X11Session(MainQueue& mainQueue, std::string displayName = {});
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    bool isAvailable() const;
    // Whether Xlib's error handler is still the session's own (a toolkit connecting after the
    // session would have replaced it, and Xlib's default ends the process on any error).
    static bool errorHandlerIsOurs();
    bool hasXTest() const { return hasXTest_; }
    const std::string& displayName() const { return displayName_; }

    // Runs `request` on the request connection and waits for the server's verdict. Any thread.
    XStatus request(const Request& request);

    // Runs `request` on the event connection, on the reader thread, and waits for the server's
    // verdict: for what must be delivered there (event selections, grabs). Any thread.
    XStatus requestOnEventConnection(Request request);

    // Events of `type` (KeyPress, PropertyNotify...) that reach the event connection are handed
    // to `handler` on the main queue, in arrival order, until the connection is dropped.
    // Generic events arrive without their cookie data.
    [[nodiscard]] Connection subscribe(int type, EventHandler handler);

    // Events of `type` handed to `handler` on the reader thread as they arrive, generic events
    // with their cookie data: for events that must be sifted before anything is kept or queued
    // (raw keys). The handler may use the event's display; it posts what it keeps itself.
    [[nodiscard]] Connection subscribeOnReader(int type, EventHandler handler);

    // A key the program itself is about to send through XTest (the paste): its raw events are
    // the program's own and never the user's, so a paste while the user already holds the
    // stand-in for the next dictation is no shortcut. Forgotten after a while if never seen.
    // Any thread.
    void expectOwnKey(unsigned keycode, bool down);
    // Whether a raw key event is one of those; each is recognised once. Any thread.
    bool takeOwnKey(unsigned keycode, bool down);

private:
    struct Channel;
    struct PendingCall;
    struct Subscribers;

    void readLoop();
    void runPendingCalls();
    void dispatch(_XEvent& event);
    [[nodiscard]] Connection addSubscriber(int type, EventHandler handler, bool onReader);
    void wakeReader();
    void noteLost();

    MainQueue& mainQueue_;
    std::string displayName_;
    std::unique_ptr<Channel> requests_;
    std::unique_ptr<Channel> events_;
    std::mutex requestMutex_;
    bool hasXTest_ = false;

    std::shared_ptr<Subscribers> subscribers_;

    struct OwnKey {
        unsigned keycode;
        bool down;
        std::chrono::steady_clock::time_point forgetAt;
    };
    std::mutex ownKeysMutex_;
    std::deque<OwnKey> ownKeys_;

    std::mutex callsMutex_;
    std::deque<std::shared_ptr<PendingCall>> calls_;
    bool readerDone_ = false;
    std::atomic<bool> stopping_{false};
    bool opened_ = false;
    std::atomic<bool> lost_{false};
    int wakeFd_ = -1;
    std::thread reader_;
};

}  // namespace drav::platform
