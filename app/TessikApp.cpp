/*
 * Runs the program from command line to exit status. Options that need no running program are
 * answered first; then the start either claims the instance channel or hands its message to the
 * instance that holds it. The claiming process sets up Qt, the platform and the delegate, posts
 * the launch to the main queue and enters the event loop. Quit signals reach that loop through a
 * pipe, and an exit() forced from outside main goes through ExitGuard. Teardown order matters: the
 * delegate and the channel are let go before the platform, and the platform before the
 * QApplication.
 */
#include "app/TessikApp.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "hud/Appearance.h"
#include "app/DesktopEntry.h"
#include "app/DesktopPlatform.h"
#include "app/ExitGuard.h"
#include "base/Log.h"
#include "base/Text.h"
#include "hud/AppIcon.h"
#include "platform/AppURL.h"
#include "platform/HotkeyHandOver.h"
#include "platform/InstanceChannel.h"
#include "platform/qt/AppcastUpdater.h"
#include "platform/qt/QtAlerts.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtMenus.h"
#include "platform/qt/QtStatusItem.h"

namespace drav {
namespace {

// Read end first, write end second; global because a signal handler gets no context of its own.
int signalPipe[2] = {-1, -1};
// What a quit signal does; until the delegate exists, the loop simply ends.
std::function<void()> onQuitRequest = [] { QCoreApplication::exit(0); };

// Only write() is called here, as it is safe inside a signal handler. If the pipe is full the byte
// is dropped without harm: the bytes already waiting will wake the loop.
void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
}

// Quit signals end the loop from the loop itself, never from inside the handler.
std::unique_ptr<QSocketNotifier> watchQuitSignals() {
    // Non-blocking at both ends, so the handler can never hang and the draining loop below stops
    // at an empty pipe. On failure no handler is installed and the signals keep the effect they
    // had.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    auto notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
        char buffer[16];
        // Empties the pipe so that signals arriving together make one request: 20 waiting bytes
        // are read as 16, then 4, then the read fails and the loop ends. Bytes left behind would
        // fire the notifier again.
        while (read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        onQuitRequest();
    });
    return notifier;
}

// Said on stderr and, where there is a desktop to show it on, in an alert: a program started
// from the menu has no terminal.
void showStartFailure(int argc, char** argv, const std::string& reason) {
    // Without a display QApplication would abort the process, and the caller could not return its
    // own status.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
    // A QApplication for this alert only; main returns right after, before making its own, as
    // there may be just one at a time.
    QApplication application(argc, argv);
    applyDarkAppearance(application);
    platform::Alerts::Alert alert;
    alert.messageText = "Не удалось запустить Dravik";
    alert.informativeText = "Служебная папка программы непригодна: " + platform::repairUtf8(reason);
    alert.buttons = {"OK"};
    alert.activateApplication = true;
    platform::QtAlerts().runModal(alert);
}

std::filesystem::path thisProgram() {
    std::error_code error;
    // The error_code overload gives an empty path on failure instead of throwing.
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

// Our windows stay on XWayland in a Wayland session: a native Wayland client could neither place
// the HUD nor set the clipboard without the focus.
void chooseQtPlatform() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // An unset variable becomes xcb, and so does "wayland" or "wayland-egl" in a Wayland session.
    // Another explicit choice, such as "offscreen", is kept.
    if (!chosen || (wayland && *wayland && std::string(chosen).starts_with("wayland")))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
}

}  // namespace

int TessikApp::main(int argc, char** argv) {
    const auto commandLine = CommandLine::parse(argc, argv);
    switch (commandLine.action) {
        case CommandLine::Action::help:
            std::fputs(CommandLine::usage().c_str(), stdout);
            return 0;
        case CommandLine::Action::version:
            std::fputs(CommandLine::versionLine().c_str(), stdout);
            return 0;
        case CommandLine::Action::invalid:
            std::fprintf(stderr, "drav: %s\nTry 'drav --help'.\n", commandLine.error.c_str());
            return 2;
        case CommandLine::Action::hotkey:
            // Handled before the instance channel and Qt, so a key binding's call never becomes a
            // second program.
            return platform::HotkeyHandOver::run("drav", commandLine.hotkeyMessage);
        case CommandLine::Action::start:
            break;
    }
    const std::string& url = commandLine.url;
    // A bad URL does not stop the start: it goes on as if none was given, so a running instance is
    // asked to reopen.
    if (!url.empty() && !platform::isAcceptableAppURL(url)) {
        std::fprintf(stderr, "drav: not a dravik:// URL; ignored\n");
    }
    const bool handsOverURL = !url.empty() && platform::isAcceptableAppURL(url);

    std::string error;
    const auto folder = platform::InstanceChannel::folder(&error);
    if (!folder) {
        std::fprintf(stderr, "drav: %s\n", error.c_str());
        showStartFailure(argc, argv, error);
        return 1;
    }
    // No channel means another instance holds it, and this process only delivers a message and
    // ends.
    auto channel = platform::InstanceChannel::claim(*folder);
    if (!channel) {
        const std::string message = handsOverURL ? platform::InstanceChannel::urlPrefix + url
                                                 : platform::InstanceChannel::reopenMessage;
        // The limit covers the prefix too, so the message reports the room left for the URL
        // itself: with a limit of 100 and a prefix of 4, that would be 96 bytes.
        if (message.size() > platform::InstanceChannel::maxMessageBytes) {
            std::fprintf(stderr,
                         "drav: the URL is too long to hand over to the running instance (%zu "
                         "bytes, at most %zu); ignored\n",
                         url.size(),
                         platform::InstanceChannel::maxMessageBytes -
                             std::strlen(platform::InstanceChannel::urlPrefix));
            return 1;
        }
        if (platform::InstanceChannel::send(*folder, message, &error)) return 0;
        std::fprintf(stderr, "drav: another instance runs but did not answer: %s\n",
                     error.c_str());
        return 1;
    }

    // Must come before QApplication, which reads the variable when it is constructed.
    chooseQtPlatform();
    QApplication application(argc, argv);
    QApplication::setApplicationName("Dravik");
    QApplication::setDesktopFileName("app.dravik.drav");
    QApplication::setWindowIcon(applicationIcon());
    // The program lives on in the tray, so closing or hiding its last window must not end the
    // loop.
    QApplication::setQuitOnLastWindowClosed(false);
    applyDarkAppearance(application);
    // Made after QApplication, since a socket notifier needs the thread's event dispatcher, and
    // held until main returns.
    const auto signals = watchQuitSignals();

    int status = 0;
    {
        // The block ends the platform's life while the QApplication still exists.
        DesktopPlatform platform;
        DesktopEntry(thisProgram()).install();
        AppDelegate::Shell shell{
            [] { return std::make_shared<platform::QtStatusItem>(); },
            std::make_shared<platform::QtMenuPresenter>(),
            [] { return std::make_shared<platform::AppcastUpdater>(BundleInfo::main().build()); },
            // exit, not quit: it ends every loop at once, an open alert's too, without asking
            // windows to close first.
            [] { QCoreApplication::exit(0); },
        };
        auto delegate = std::make_shared<AppDelegate>(BundleInfo::main(), std::move(shell));
        const std::weak_ptr<AppDelegate> weak = delegate;
        // From here a quit signal goes through the delegate; the weak pointer keeps this global
        // from prolonging its life.
        onQuitRequest = [weak] {
            if (auto self = weak.lock()) self->quitApplication();
        };
        // The platform sees each message first, and what it does not take goes to the delegate. It
        // is captured by reference, which holds because the channel is reset before the block
        // ends.
        channel->listen(platform.mainQueue(), [weak, &platform](const std::string& message) {
            if (platform.takeInstanceMessage(message)) return;
            if (auto self = weak.lock()) self->handleInstanceMessage(message);
        });
        const auto guardTheExit = [weak] {
            ExitGuard::arm(
                [weak] {
                    platform::log().error(
                        "App: the toolkit ends the program (X display lost); keeping what is in "
                        "progress");
                    if (auto self = weak.lock()) self->saveBeforeExit();
                },
                [] {
                    // The recording stays in the temporary folder, where the next start finds it.
                    platform::log().error(
                        "App: the program is ended from another thread (X display lost)");
                });
        };
        // The display may go while the launch still runs, and again once it has set up more.
        guardTheExit();
        // Posted so that the launch runs inside the event loop, where a quit request can already
        // take effect. The URL is opened only after the launch has finished.
        platform.mainQueue().post([weak, guardTheExit, url = handsOverURL ? url : std::string()] {
            auto self = weak.lock();
            if (!self) return;
            self->applicationDidFinishLaunching();
            guardTheExit();
            if (!url.empty()) self->openURL(url);
        });
        // Gives the code passed to exit(), which is 0 for the quit paths set up here.
        status = QApplication::exec();
        // However the loop ended (a session manager may end it too), nothing in progress is lost.
        delegate->saveBeforeExit();
        // Disarmed only after saving, so an exit() forced during the save still meets the guard,
        // while main's own return runs the static destructors as usual.
        ExitGuard::disarm();
        onQuitRequest = [] { QCoreApplication::exit(0); };
        // Both go while the platform's services and main queue still exist.
        delegate.reset();
        channel.reset();
    }
    return status;
}

}  // namespace drav
