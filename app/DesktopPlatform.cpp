/*
 * Builds the services the rest of the program uses and installs them as one platform. Each slot
 * first gets its general or X11 implementation; if a Wayland connection works, the input services,
 * and possibly the clipboard, are replaced before the platform is installed. The Wayland side is
 * set going only after that, and instance messages are passed to it while it exists. The queue and
 * the X11 session are shared by many of the services, so they are made first.
 */
#include "app/DesktopPlatform.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/Background.h"
#include "base/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/WaylandSession.h"
#include "platform/audio/FfmpegAudioDecoder.h"
#include "platform/BrowserWebAuthSession.h"
#include "platform/HotkeyHandOver.h"
#include "platform/audio/PulseMicrophonePermission.h"
#include "platform/audio/PulseSounds.h"
#include "platform/audio/SystemAudioRecorderFactory.h"
#include "platform/files/FileLog.h"
#include "platform/files/JsonFileUserDefaults.h"
#include "platform/files/XdgLoginItem.h"
#include "platform/net/CurlHttpClient.h"
#include "platform/qt/QtAlerts.h"
#include "platform/qt/QtLocalEvents.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtPasteboard.h"
#include "platform/x11/X11AccessibilityTrust.h"
#include "platform/x11/X11BellSounds.h"
#include "platform/x11/X11HotKeyCenter.h"
#include "platform/x11/X11KeyMonitor.h"
#include "platform/x11/X11KeyboardLayout.h"
#include "platform/x11/X11SelectionReader.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11Workspace.h"
#include "platform/x11/XTestKeyEventPoster.h"
#include "platform/wayland/DataControlPasteboard.h"
#include "platform/wayland/HoldHotKeyCenter.h"
#include "platform/wayland/HoldKeyMonitor.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandRoutes.h"

namespace drav {

using namespace platform;

namespace {

std::filesystem::path thisProgram() {
    std::error_code error;
    // The link names the running binary whatever argv[0] or PATH say. With the error argument, a
    // failed read gives an empty path instead of throwing.
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

// What the compositor's key bindings run: the small hand-over program installed beside this one,
// or this program itself where that is missing (the binary copied alone).
std::filesystem::path handOverProgram() {
    const auto self = thisProgram();
    const auto beside = self.parent_path() / HotkeyHandOver::programName;
    // Being present is not enough: the file must also be executable by this user, or the key
    // bindings get this program's own path.
    return access(beside.c_str(), X_OK) == 0 ? beside : self;
}

}  // namespace

DesktopPlatform::DesktopPlatform()
    : queue_(std::make_shared<QtMainQueue>()),
      session_(std::make_shared<X11Session>(*queue_)) {
    auto paths = std::make_shared<Paths>(Paths::rootsFromEnvironment());
    // The log needs the data directory from paths, and the user defaults below take the log, so
    // these three keep this order.
    auto log = std::make_shared<FileLog>(paths->dataDirectory() / "drav.log");
    platform_.log = log;
    platform_.clock = std::make_shared<SystemClock>();
    platform_.mainQueue = queue_;
    platform_.paths = paths;
    platform_.userDefaults = std::make_shared<JsonFileUserDefaults>(paths->userDefaultsFile(), *log);
    platform_.notificationCenter = std::make_shared<NotificationCenter>(*queue_);
    platform_.audioDecoder = std::make_shared<FfmpegAudioDecoder>();
    platform_.loginItem = std::make_shared<XdgLoginItem>();
    platform_.audioRecorderFactory = std::make_shared<SystemAudioRecorderFactory>(
        SystemAudioRecorderFactory::optionsFromEnvironment());
    platform_.sounds =
        std::make_shared<X11BellSounds>(std::make_shared<PulseSounds>(PulseServer{}), session_);
    platform_.pasteboard =
        std::make_shared<QtPasteboard>(std::make_shared<X11SelectionReader>(session_));
    platform_.keyEventPoster = std::make_shared<XTestKeyEventPoster>(session_);
    // Either variable may be unset, so isWaylandSession can be handed null pointers.
    platform_.accessibilityTrust = std::make_shared<X11AccessibilityTrust>(
        session_, X11AccessibilityTrust::isWaylandSession(std::getenv("XDG_SESSION_TYPE"),
                                                          std::getenv("WAYLAND_DISPLAY")));
    platform_.workspace = std::make_shared<X11Workspace>(session_);
    platform_.httpClient = std::make_shared<CurlHttpClient>();
    platform_.hotKeyCenter = std::make_shared<X11HotKeyCenter>(session_);
    platform_.keyboardLayout = std::make_shared<X11KeyboardLayout>(session_);
    platform_.localEvents = std::make_shared<QtLocalEvents>();
    platform_.keyMonitor = std::make_shared<X11KeyMonitor>(session_, *queue_);
    platform_.alerts = std::make_shared<QtAlerts>();
    platform_.webAuthSessions = std::make_shared<BrowserWebAuthSessionFactory>();
    platform_.microphonePermission = std::make_shared<PulseMicrophonePermission>();
    platform_.background = std::make_shared<Background>(*queue_);
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    std::shared_ptr<WaylandConnection> wayland;
    // An empty WAYLAND_DISPLAY counts as unset, and no connection is tried.
    if (waylandDisplay && *waylandDisplay) {
        wayland = std::make_shared<WaylandConnection>();
        if (wayland->isAvailable()) {
            installWaylandRoutes(wayland);
        } else {
            log->error("Wayland: " + wayland->problem() + "; hotkey and paste stay on X11");
            // Dropping the connection leaves wayland_ null as well, so the X11 services set above
            // stay in their slots and the start below is skipped.
            wayland.reset();
        }
    }
    // Comes after the Wayland replacements, so code that reaches services through the installed
    // platform finds the final choice in each slot.
    installed_ = std::make_unique<Installed>(&platform_);
    // wayland_ is set only by installWaylandRoutes, which runs only with a working connection, so
    // wayland is not null here. Both calls wait until the platform is installed.
    if (wayland_) {
        wayland->watch();
        wayland_->start();
    }
    // Xlib keeps one error handler for the whole process, so this is checked last, once all the
    // services above have had their chance to set another.
    if (session_->isAvailable() && !X11Session::errorHandlerIsOurs())
        log->error("X11Session: another X error handler replaced ours");
}

// Needs platform_ already filled: it reads the user defaults and wraps the pasteboard that is in
// place. Call it only with a connection that is available.
void DesktopPlatform::installWaylandRoutes(const std::shared_ptr<WaylandConnection>& connection) {
    wayland_ = std::make_shared<WaylandRoutes>(
        connection, desktopRouteFactory(*queue_, *platform_.userDefaults), handOverProgram(),
        isWlrootsDesktop());
    // The X11 versions of these services lose their slots here, and all the replacements come from
    // the one WaylandRoutes object.
    platform_.keyMonitor = wayland_->keyMonitor();
    platform_.hotKeyCenter = wayland_->hotKeyCenter();
    platform_.keyEventPoster = wayland_->paste();
    // The same paste object fills both slots, so the answer on whether keys may be posted comes
    // from the object that posts them.
    platform_.accessibilityTrust = wayland_->paste();
    platform_.inputRoutes = wayland_;
    // Where the compositor lets us hold the clipboard ourselves, native Wayland programs read
    // it; elsewhere (GNOME) it bridges the X11 clipboard for them.
    auto ownWindows = std::dynamic_pointer_cast<QtPasteboard>(platform_.pasteboard);
    DataControlPasteboard::OwnWindows own;
    // The captured shared pointer keeps the Qt pasteboard alive after its slot is given away
    // below. If the cast fails, own stays empty and the new clipboard is built without it.
    if (ownWindows) own = {ownWindows, [ownWindows] { return ownWindows->ownsClipboard(); }};
    auto clipboard = std::make_shared<DataControlPasteboard>(connection, *queue_, std::move(own));
    // Otherwise the Qt pasteboard keeps its slot.
    if (clipboard->isAvailable()) platform_.pasteboard = clipboard;
}

bool DesktopPlatform::takeInstanceMessage(const std::string& message) {
    // Returns false on a plain X11 session, where no Wayland routes exist to take the message.
    return wayland_ && wayland_->takeInstanceMessage(message);
}

DesktopPlatform::~DesktopPlatform() = default;

}  // namespace drav
