#include "platform/x11/X11KeyMonitor.h"

#include <vector>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/Platform.h"
#include "platform/x11/X11Session.h"
// Xlib last: its macros (None, Bool, Status) must not reach the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace drav::platform {
namespace {

void logLine(Log::Level level, const std::string& line) {
    if (Platform::isInstalled() && Platform::current().log)
        Platform::current().log->write(level, line);
}

// Selects (or, with `on` false, clears) raw key events of every master keyboard on the root.
void selectRawKeys(Display* display, bool on) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) {
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
    }
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
}

}  // namespace

// What the reader thread works with. Apart from the fields set at construction, only the reader
// thread touches it (the requests below run there too), so nothing is locked.
struct X11KeyMonitor::Reader {
    MainQueue* mainQueue = nullptr;
    X11Session* session = nullptr;  // calls the reader, so outlives every call
    std::weak_ptr<Monitors> monitors;
    KeySym keysym = NoSymbol;
    std::string keyName;

    int xiOpcode = -1;
    KeyCode keycode = 0;
    bool selecting = false;
    std::uint64_t observation = 0;
    StandInKeyTracker tracker;

    void onRawKey(const XEvent& event);
    void onMapping(const XEvent& event);
    void post(StandInKeyTracker::Change change);
};

struct X11KeyMonitor::Monitors {
    Token nextToken = 1;
    std::map<Token, GlobalHandler> global;
    std::map<Token, LocalHandler> local;
    std::uint64_t observation = 0;  // bumped at each start; older events are dropped
    bool observing = false;

    void deliver(std::uint64_t from, StandInKeyTracker::Change change) {
        if (!observing || from != observation) return;
        // Fn stays down through a chord; its release follows as its own change.
        const bool held = change != StandInKeyTracker::Change::up;
        const Event event{held ? static_cast<std::uint64_t>(LocalEvent::function) : 0,
                          change == StandInKeyTracker::Change::chord};
        std::vector<GlobalHandler> handlers;
        for (const auto& [token, handler] : global) handlers.push_back(handler);
        for (const auto& handler : handlers) handler(event);
    }
};

void X11KeyMonitor::Reader::onRawKey(const XEvent& event) {
    const XGenericEventCookie& cookie = event.xcookie;
    if (!selecting || cookie.extension != xiOpcode || !cookie.data) return;
    if (cookie.evtype != XI_RawKeyPress && cookie.evtype != XI_RawKeyRelease) return;
    const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
    const bool down = cookie.evtype == XI_RawKeyPress;
    // Our own paste: the user's keys only make a chord.
    if (session->takeOwnKey(static_cast<unsigned>(raw->detail), down)) return;
    const bool isStandIn = keycode != 0 && raw->detail == keycode;
    const auto change = down ? tracker.press(isStandIn) : tracker.release(isStandIn);
    if (change != StandInKeyTracker::Change::none) post(change);
}

void X11KeyMonitor::Reader::onMapping(const XEvent& event) {
    if (event.xmapping.request == MappingPointer) return;
    const KeyCode now = XKeysymToKeycode(event.xany.display, keysym);
    if (now == keycode) return;
    keycode = now;
    // The key that was down is no longer the stand-in: its release would never be recognised.
    const bool wasDown = tracker.isDown();
    tracker.reset();
    if (selecting && wasDown) post(StandInKeyTracker::Change::up);
}

void X11KeyMonitor::Reader::post(StandInKeyTracker::Change change) {
    mainQueue->post([monitors = monitors, from = observation, change] {
        if (auto alive = monitors.lock()) alive->deliver(from, change);
    });
}

X11KeyMonitor::X11KeyMonitor(std::shared_ptr<X11Session> session, MainQueue& mainQueue,
                             std::string keyName)
    : session_(std::move(session)),
      reader_(std::make_shared<Reader>()),
      monitors_(std::make_shared<Monitors>()) {
    reader_->mainQueue = &mainQueue;
    reader_->session = session_.get();
    reader_->monitors = monitors_;
    reader_->keysym = XStringToKeysym(keyName.c_str());
    reader_->keyName = keyName;
    if (reader_->keysym == NoSymbol) {
        logLine(Log::Level::error, "X11KeyMonitor: \"" + repairUtf8(keyName) + "\" names no key; " +
                                       StandInKeyTracker::defaultKeyName + " stands in for FN");
        reader_->keysym = XK_Control_R;
        reader_->keyName = StandInKeyTracker::defaultKeyName;
    }
    // The handlers share the reader's state, not the monitor: the session may call one while
    // this object is going away.
    rawKeys_ = session_->subscribeOnReader(
        GenericEvent, [reader = reader_](const XEvent& event) { reader->onRawKey(event); });
    mappings_ = session_->subscribeOnReader(
        MappingNotify, [reader = reader_](const XEvent& event) { reader->onMapping(event); });
}

X11KeyMonitor::~X11KeyMonitor() {
    if (observing_) stopObserving();
}

std::optional<KeyMonitor::Token> X11KeyMonitor::addGlobalFlagsChangedMonitor(
    GlobalHandler handler) {
    if (!observing_ && !startObserving()) return std::nullopt;
    const Token token = monitors_->nextToken++;
    monitors_->global[token] = std::move(handler);
    return token;
}

std::optional<KeyMonitor::Token> X11KeyMonitor::addLocalFlagsChangedMonitor(LocalHandler handler) {
    const Token token = monitors_->nextToken++;
    monitors_->local[token] = std::move(handler);
    return token;
}

void X11KeyMonitor::removeMonitor(Token token) {
    monitors_->local.erase(token);
    if (monitors_->global.erase(token) > 0 && monitors_->global.empty() && observing_)
        stopObserving();
}

bool X11KeyMonitor::startObserving() {
    if (!session_->isAvailable()) return false;
    const std::uint64_t observation = ++monitors_->observation;
    bool hasXInput = false;
    KeyCode keycode = 0;
    const XStatus status =
        session_->requestOnEventConnection([&, reader = reader_](Display* display) {
            if (reader->xiOpcode < 0) {
                int opcode = 0, eventBase = 0, errorBase = 0;
                if (!XQueryExtension(display, "XInputExtension", &opcode, &eventBase, &errorBase))
                    return;
                // 2.1 is the first version whose raw events go on during other clients' grabs.
                int major = 2, minor = 2;
                if (XIQueryVersion(display, &major, &minor) != Success) return;
                if (major < 2 || (major == 2 && minor < 1)) return;
                reader->xiOpcode = opcode;
            }
            hasXInput = true;
            reader->keycode = XKeysymToKeycode(display, reader->keysym);
            keycode = reader->keycode;
            reader->tracker.reset();
            reader->observation = observation;
            reader->selecting = true;
            selectRawKeys(display, true);
        });
    if (!status.ok() || !hasXInput) {
        if (status.connected)
            logLine(Log::Level::error,
                    "X11KeyMonitor: XInput 2.1 is not available (" +
                        (status.ok() ? std::string("old version") : status.description()) +
                        "); FN is not observed");
        // Raw keys were selected only if everything went through; drop them all the same.
        if (hasXInput) stopObserving();
        return false;
    }
    monitors_->observing = observing_ = true;
    if (keycode == 0)
        logLine(Log::Level::error, "X11KeyMonitor: no key of the keyboard gives " +
                                       reader_->keyName + "; FN waits for one");
    else
        logLine(Log::Level::info, "X11KeyMonitor: " + reader_->keyName + " stands in for FN");
    return true;
}

void X11KeyMonitor::stopObserving() {
    monitors_->observing = observing_ = false;
    session_->requestOnEventConnection([reader = reader_](Display* display) {
        reader->selecting = false;
        reader->tracker.reset();
        selectRawKeys(display, false);
    });
}

}  // namespace drav::platform
