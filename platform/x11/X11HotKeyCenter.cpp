/*
 * Provides global hotkeys through passive key grabs on the X root window. Registering translates
 * the combination, grabs it in every lock variant and records it in grabs_; key events from the
 * session are then matched against those records. pressed_ remembers which id was delivered for a
 * keycode, so the release goes to the same hotkey. Auto-repeat is filtered by the server where it
 * can do so, and otherwise by pairing each release with the press that follows it.
 */
#include "platform/x11/X11HotKeyCenter.h"

#include "base/MainQueue.h"
#include "platform/Platform.h"
#include "platform/x11/X11Session.h"
// Xlib last: its macros must not reach the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
// Xlib spells its status type as a macro; ours is HotKeyCenter::Status.
#undef Status

namespace drav::platform {
namespace {

// The modifiers a grab is made of; Lock, Num Lock and the layout group bits are not.
constexpr unsigned grabbedModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// The map is eight rows of max_keypermod keycodes, one row per modifier. With four per row, Num
// Lock at index 17 is in row 4 and gives 1 << 4 = 16, which is Mod2Mask. Zero means that no
// modifier carries it.
unsigned findNumLockMask(Display* display) {
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    if (!numLock) return 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return 0;
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8 && !mask; ++modifier)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[modifier * map->max_keypermod + k] == numLock) {
                mask = 1u << modifier;
                break;
            }
    XFreeModifiermap(map);
    return mask;
}

}  // namespace

X11HotKeyCenter::X11HotKeyCenter(std::shared_ptr<X11Session> session)
    : session_(std::move(session)) {
    if (!session_->isAvailable()) return;
    session_->request([this](Display* display) { numLockMask_ = findNumLockMask(display); });
    // Per client: the grabs live on the event connection, so its key events are the ones to fix.
    session_->requestOnEventConnection([this](Display* display) {
        Bool supported = False;
        // Once this is on, a held key repeats its presses with no releases between them, so
        // handleKeyRelease() can trust a release at once.
        detectableAutoRepeat_ = XkbSetDetectableAutoRepeat(display, True, &supported) && supported;
    });
    pressSubscription_ = session_->subscribe(KeyPress, liveness_.guard([this](const XEvent& event) {
        handleKeyPress(event.xkey.keycode, event.xkey.state, event.xkey.time);
    }));
    releaseSubscription_ =
        session_->subscribe(KeyRelease, liveness_.guard([this](const XEvent& event) {
            handleKeyRelease(event.xkey.keycode, event.xkey.time);
        }));
}

X11HotKeyCenter::~X11HotKeyCenter() {
    for (const auto& [ref, grab] : grabs_) ungrab(grab.combination);
}

HotKeyCenter::Status X11HotKeyCenter::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                     HotKeyId id, HotKeyRef& ref) {
    ref = 0;
    const auto combination = x11CombinationOf(keyCode, modifiers);
    if (!combination) return eventHotKeyInvalidErr;
    if (!session_->isAvailable()) return systemUnavailableErr;
    // X lets one client grab the same key twice without an error, so our own duplicates are caught
    // here. Otherwise unregistering one hotkey would also end the other's grab.
    for (const auto& [existing, grab] : grabs_)
        if (grab.combination == *combination) return eventHotKeyExistsErr;
    const Status status = grab(*combination);
    if (status != noErr) return status;
    ref = nextRef_++;
    grabs_[ref] = {*combination, id};
    return noErr;
}

HotKeyCenter::Status X11HotKeyCenter::unregisterHotKey(HotKeyRef ref) {
    const auto found = grabs_.find(ref);
    if (found == grabs_.end()) return paramErr;
    ungrab(found->second.combination);
    grabs_.erase(found);
    return noErr;
}

HotKeyCenter::Status X11HotKeyCenter::installHandler(Handler handler) {
    handler_ = std::move(handler);
    return noErr;
}

void X11HotKeyCenter::addEventKinds(const std::vector<EventKind>& kinds) {
    kinds_.insert(kinds.begin(), kinds.end());
}

void X11HotKeyCenter::removeEventKinds(const std::vector<EventKind>& kinds) {
    for (const auto kind : kinds) kinds_.erase(kind);
}

HotKeyCenter::Status X11HotKeyCenter::grab(const X11Combination& combination) {
    const auto variants = lockVariants(combination.modifiers, numLockMask_);
    const XStatus status = session_->requestOnEventConnection([&](Display* display) {
        // A passive grab fires only on an exact modifier state, so each lock variant needs a grab
        // of its own.
        for (const unsigned modifiers : variants)
            XGrabKey(display, static_cast<int>(combination.keycode), modifiers,
                     DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    });
    if (status.ok()) return noErr;
    // One unit: a variant that failed takes the others with it. Releasing a variant we never got
    // touches nobody else's grab.
    ungrab(combination);
    if (!status.connected) return systemUnavailableErr;
    // BadAccess is X's answer when another client already holds the same grab.
    return status.errorCode == BadAccess ? eventHotKeyExistsErr : eventHotKeyInvalidErr;
}

void X11HotKeyCenter::ungrab(const X11Combination& combination) {
    const auto variants = lockVariants(combination.modifiers, numLockMask_);
    session_->requestOnEventConnection([&](Display* display) {
        for (const unsigned modifiers : variants)
            XUngrabKey(display, static_cast<int>(combination.keycode), modifiers,
                       DefaultRootWindow(display));
    });
}

void X11HotKeyCenter::handleKeyPress(unsigned keycode, unsigned state, unsigned long time) {
    if (pendingRelease_ && pendingRelease_->keycode == keycode && pendingRelease_->time == time) {
        // The release just before was half of an auto-repeat pair: neither counts.
        pendingRelease_.reset();
        return;
    }
    // Any other waiting release was a real one and has to be delivered before this press.
    flushPendingRelease();
    // Held down: a repeat of the press we delivered.
    if (pressed_.count(keycode)) return;
    for (const auto& [ref, grab] : grabs_) {
        if (grab.combination.keycode != keycode) continue;
        // Lock bits are masked off first: Ctrl with Num Lock on Mod2 arrives as 4 + 16 = 20 and is
        // compared as 4.
        if (grab.combination.modifiers != (state & grabbedModifiers)) continue;
        pressed_[keycode] = grab.id;
        deliver(EventKind::hotKeyPressed, grab.id);
        // Leaving at once also matters because the handler may unregister a hotkey and so
        // invalidate this loop's iterator.
        return;
    }
}

void X11HotKeyCenter::handleKeyRelease(unsigned keycode, unsigned long time) {
    flushPendingRelease();
    // Only the keycode is compared, since the user may let go of the modifiers before the key.
    if (!pressed_.count(keycode)) return;
    if (detectableAutoRepeat_) {
        const HotKeyId id = pressed_[keycode];
        pressed_.erase(keycode);
        deliver(EventKind::hotKeyReleased, id);
        return;
    }
    // The press of a repeat pair, if any, is already queued behind this release.
    pendingRelease_ = PendingRelease{keycode, time};
    // If the paired press comes first, it clears the pending release and this task finds nothing
    // to do. Release and press both at time 5000 are dropped as a repeat; with no such press, the
    // task delivers the release.
    mainQueue().post(liveness_.guard([this] { flushPendingRelease(); }));
}

void X11HotKeyCenter::flushPendingRelease() {
    if (!pendingRelease_) return;
    const unsigned keycode = pendingRelease_->keycode;
    pendingRelease_.reset();
    const auto found = pressed_.find(keycode);
    if (found == pressed_.end()) return;
    const HotKeyId id = found->second;
    // Erased before delivery, so a handler that calls back in finds the key already up.
    pressed_.erase(found);
    deliver(EventKind::hotKeyReleased, id);
}

void X11HotKeyCenter::deliver(EventKind kind, HotKeyId id) {
    if (!handler_ || !kinds_.count(kind)) return;
    // Runs a copy, so a handler that installs another one does not destroy the function being
    // executed.
    const Handler handler = handler_;
    handler(Event{kind, id});
}

}  // namespace drav::platform
