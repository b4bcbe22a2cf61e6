// The real program as a user meets it: its own X server with a tray host, fresh XDG folders, the
// web, speech and chat hosts on loopback, and other X clients around it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "base/Json.h"
#include "history/HistoryDB.h"
#include "hud/CatPill.h"
#include "platform/Files.h"
#include "platform/fake/FakePlatform.h"
#include "platform/x11/X11SelectionReader.h"
#include "platform/x11/X11Session.h"
#include "tests/app/DravOnXvfbSession.h"
#include "tests/app/TextField.h"
#include "tests/platform/x11/ClipboardOwner.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnixConnection.h"
#include "tests/support/XvfbServer.h"
// Xlib last: its macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace drav {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

using test::SpawnedProgram;

// _NET_WM_NAME, else WM_NAME's bytes (Qt names its tray window through _NET_WM_NAME only).
std::string windowName(Display* display, Window window) {
    std::string text;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024,
                           False, XInternAtom(display, "UTF8_STRING", False), &type, &format,
                           &items, &after, &data) == Success &&
        data) {
        text.assign(reinterpret_cast<const char*>(data), items);
        XFree(data);
        if (!text.empty()) return text;
    }
    XTextProperty property{};
    if (XGetWMName(display, window, &property) && property.value) {
        text.assign(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
    }
    return text;
}

// Every window under `window` with that WM_NAME, with its depth below the root.
// The main window on the 640-wide test screen takes the screen's width; the HUD is far narrower.
constexpr int mainWindowWidth = 600;

void findWindows(Display* display, Window window, const std::string& name, int depth,
                 std::vector<std::pair<Window, int>>& found) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
        if (windowName(display, children[i]) == name) found.emplace_back(children[i], depth + 1);
        findWindows(display, children[i], name, depth + 1, found);
    }
    if (children) XFree(children);
}

class DravOnXvfb : public test::DravOnXvfbSession {
protected:
    std::vector<std::string> analyticsEvents() const {
        std::vector<std::string> names;
        for (const auto& request : services.requests())
            if (request.path == "/api/analytics/event")
                names.push_back(
                    platform::json::Value::parse(request.body, nullptr, false).value("event", ""));
        return names;
    }

    // A viewable window of that name and at least that width (and at most `maximumWidth`).
    bool hasMappedWindow(const std::string& name, int minimumWidth, int maximumWidth = 1 << 20) {
        std::vector<std::pair<Window, int>> found;
        findWindows(display, DefaultRootWindow(display), name, 0, found);
        for (const auto& [window, depth] : found) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, window, &attributes) &&
                attributes.map_state == IsViewable && attributes.width >= minimumWidth &&
                attributes.width <= maximumWidth)
                return true;
        }
        return false;
    }

    // The _NET_WM_STATE atoms and _GTK_THEME_VARIANT of the main window, as one text.
    std::string mainWindowHints() {
        std::vector<std::pair<Window, int>> found;
        findWindows(display, DefaultRootWindow(display), "Dravik", 0, found);
        std::string text;
        for (const auto& [window, depth] : found) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, window, &attributes) ||
                attributes.width < mainWindowWidth)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0,
                                   64, False, XA_ATOM, &type, &format, &items, &after,
                                   &data) == Success &&
                data) {
                const auto* atoms = reinterpret_cast<const long*>(data);
                for (unsigned long i = 0; i < items; ++i) {
                    char* name = XGetAtomName(display, static_cast<Atom>(atoms[i]));
                    text += std::string(name) + " ";
                    XFree(name);
                }
                XFree(data);
            }
            data = nullptr;
            if (XGetWindowProperty(
                    display, window, XInternAtom(display, "_GTK_THEME_VARIANT", False), 0, 64,
                    False, AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
                data) {
                text += "_GTK_THEME_VARIANT=" + std::string(reinterpret_cast<char*>(data), items);
                XFree(data);
            }
        }
        return text;
    }

    // Our tray icon, reparented into the tray host: "Dravik", small, not a child of the root.
    bool iconDocked() {
        std::vector<std::pair<Window, int>> found;
        findWindows(display, DefaultRootWindow(display), "Dravik", 0, found);
        for (const auto& [window, depth] : found) {
            XWindowAttributes attributes{};
            if (depth > 1 && XGetWindowAttributes(display, window, &attributes) &&
                attributes.width <= 64 && attributes.map_state == IsViewable)
                return true;
        }
        return false;
    }

    // A part of the screen, scaled, written for the developer to look at.
    void screenshotArea(int x, int y, int width, int height, int scale, const std::string& name) {
        XImage* image =
            XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        QImage picture(width, height, QImage::Format_RGB32);
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                picture.setPixel(column, row,
                                 static_cast<QRgb>(XGetPixel(image, column, row)) | 0xFF000000u);
        XDestroyImage(image);
        QDir().mkpath(DRAV_SCREENSHOT_DIR);
        EXPECT_TRUE(picture.scaled(width * scale, height * scale)
                        .save(QString::fromStdString(DRAV_SCREENSHOT_DIR "/" + name + ".png")));
    }
};

TEST_F(DravOnXvfb, DocksItsIconReportsTheLaunchKeepsItsErrorHandlerAndEndsOnSigterm) {
    drav = start();
    ASSERT_TRUE(drav->started());
    EXPECT_TRUE(eventually([&] { return iconDocked(); })) << "the tray icon never docked";
    EXPECT_TRUE(eventually([&] {
        const auto events = analyticsEvents();
        return std::find(events.begin(), events.end(), "app_launched") != events.end();
    }));
    EXPECT_TRUE(eventually([&] { return logHas("Showing welcome window (first run)"); }));
    // The log line comes before the window manager has mapped the window.
    EXPECT_TRUE(eventually([&] { return hasMappedWindow("Welcome to Dravik", 620, 620); }))
        << "the onboarding window of a first run";
    EXPECT_FALSE(logHas("another X error handler replaced ours"));
    EXPECT_FALSE(logHas("MenuBar: no system tray"));
    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0);
}

class DravBeforeTheTray : public DravOnXvfb {
protected:
    bool trayAtStart() const override { return false; }
};

TEST_F(DravBeforeTheTray, RunsWithoutATrayHostAndDocksWhenOneAppears) {
    drav = start();
    ASSERT_TRUE(eventually(
        [&] { return logHas("MenuBar: no system tray; the menu stays on the HUD handle"); }));
    startTray();
    EXPECT_TRUE(eventually([&] { return iconDocked(); })) << "the icon docks once a host appears";
    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0);
}

TEST_F(DravOnXvfb, ASecondStartHandsOverAndTheFirstShowsItsWindowOrTakesTheUrl) {
    writeDefaults({{"onboarding_done_v2", true}, {"launch_at_login", false}});
    drav = start();
    ASSERT_TRUE(eventually([&] { return logHas("App launched"); }));
    EXPECT_FALSE(hasMappedWindow("Dravik", mainWindowWidth)) << "no window at a normal launch";

    auto started = Clock::now();
    auto second = start();
    EXPECT_EQ(second->waitForExit(), 0);
    const auto plainStart = Clock::now() - started;
    EXPECT_TRUE(eventually([&] { return hasMappedWindow("Dravik", mainWindowWidth); }))
        << "the first instance shows its main window";
    // With "show in Dock" off (the default) it stays out of the window list, in a dark frame.
    const auto hints = mainWindowHints();
    EXPECT_NE(hints.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << hints;
    EXPECT_NE(hints.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << hints;
    EXPECT_NE(hints.find("_GTK_THEME_VARIANT=dark"), std::string::npos) << hints;

    auto withURL = start({"dravik://oauth/yandex?code=s3cret"});
    EXPECT_EQ(withURL->waitForExit(), 0);
    EXPECT_TRUE(eventually([&] { return logHas("App: opened URL dravik://oauth/yandex"); }));
    EXPECT_EQ(log().find("s3cret"), std::string::npos) << "the query never reaches the log";

    // Local connections that never say anything do not keep a real second start waiting: it is
    // answered long before their two seconds each would add up, however slow starts are here.
    std::vector<test::UnixConnection> silent;
    for (int i = 0; i < 10; ++i) silent.emplace_back(home / "run/drav/instance.sock");
    started = Clock::now();
    auto third = start();
    EXPECT_EQ(third->waitForExit(), 0);
    EXPECT_LT(Clock::now() - started, plainStart + 5s);

    // A URL the channel cannot carry is refused by the second start, with its own reason.
    auto tooLong = start({"dravik://oauth/yandex?code=" + std::string(6 * 1024, 'x')});
    EXPECT_EQ(tooLong->waitForExit(), 1);
    const std::string said = platform::readFile(home / "drav.out");
    EXPECT_NE(said.find("drav: the URL is too long to hand over"), std::string::npos) << said;
    EXPECT_EQ(said.find("did not answer"), std::string::npos) << said;

    drav->signal(SIGINT);
    EXPECT_EQ(drav->waitForExit(), 0);
}

TEST_F(DravOnXvfb, ARuntimeFolderThatIsNotOursStopsTheStartWithAnAlertAndAReason) {
    std::filesystem::create_directories(home / "elsewhere");
    std::filesystem::create_directory_symlink(home / "elsewhere", home / "run/drav");
    drav = start();
    EXPECT_TRUE(eventually([&] { return hasMappedWindow("Dravik", 420, 900); }))
        << "the reason is shown in an alert";
    const std::string said = platform::readFile(home / "drav.out");
    EXPECT_NE(said.find("drav: " + (home / "run/drav").string() + " is not a private folder"),
              std::string::npos)
        << said;
    EXPECT_FALSE(logHas("App launched"));
}

TEST_F(DravOnXvfb, CtrlQAsksAndASignalWhileItAsksQuitsWithoutStoringAnything) {
    writeDefaults(
        {{"onboarding_done_v2", true}, {"launch_at_login", false}, {"show_in_dock", true}});
    drav = start();
    ASSERT_TRUE(eventually([&] { return logHas("App launched"); }));
    // The launch's own last write, the backend choice, lands first: whatever the quit stores
    // would then show on its own.
    ASSERT_TRUE(eventually([&] {
        return platform::readFile(home / "config/Drav/defaults.json")
                   .find("backend_selector_choice_v1") != std::string::npos;
    }));
    EXPECT_EQ(start()->waitForExit(), 0);
    ASSERT_TRUE(eventually([&] { return hasMappedWindow("Dravik", mainWindowWidth); }));
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode q = XKeysymToKeycode(display, XK_q);
    // Pressed again until the alert shows: a freshly mapped window may not have the focus yet,
    // and a request while the alert is open is ignored.
    int polls = 0;
    ASSERT_TRUE(eventually([&] {
        if (hasMappedWindow("Dravik", 300, 900)) return true;
        if (polls++ % 25 != 0) return false;  // every half second
        XTestFakeKeyEvent(display, control, True, CurrentTime);
        XTestFakeKeyEvent(display, q, True, CurrentTime);
        XTestFakeKeyEvent(display, q, False, CurrentTime);
        XTestFakeKeyEvent(display, control, False, CurrentTime);
        XSync(display, False);
        return false;
    })) << "the quit alert";
    const std::string before = platform::readFile(home / "config/Drav/defaults.json");
    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0);
    const std::string after = platform::readFile(home / "config/Drav/defaults.json");
    EXPECT_EQ(after.find("cmd_q_behavior"), std::string::npos) << after;
    EXPECT_NE(after.find("\"show_in_dock\" : true"), std::string::npos) << after;
    EXPECT_EQ(before, after);
}

TEST_F(DravOnXvfb, HoldingRightCtrlPastesTheDictationIntoAnotherProgramAndRestoresTheClipboard) {
    writeDefaults({{"onboarding_done_v2", true},
                   {"launch_at_login", false},
                   {"use_embedded_key", false},
                   {"openrouter_api_key", "sk-or-test"}});
    const std::string html = "<b>Было в буфере</b>";
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR-not-really", 26);
    auto owner = std::make_unique<test::ClipboardOwner>(
        xvfb->displayName(),
        std::map<std::string, std::string>{
            {"UTF8_STRING", "Было в буфере"}, {"text/html", html}, {"image/png", png}},
        false);
    test::TextField field(xvfb->displayName());

    drav = start();
    ASSERT_TRUE(eventually([&] { return logHas("Hotkey mode: FN"); }));
    // FFmpeg is opened by the first recording, not at start.
    EXPECT_FALSE(drav->hasLoaded("libavcodec"));
    const KeyCode rightCtrl = XKeysymToKeycode(display, XK_Control_R);
    XTestFakeKeyEvent(display, rightCtrl, True, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(2500ms);  // the user speaks; the program measures real time
    XTestFakeKeyEvent(display, rightCtrl, False, CurrentTime);
    XSync(display, False);

    EXPECT_TRUE(eventually([&] { return field.text() == dictated; }, 30s))
        << "pasted: \"" << field.text() << "\"\n"
        << log();
    EXPECT_TRUE(drav->hasLoaded("libavcodec"));

    // Then the clipboard holds again what the other program had put there, now served by us.
    owner.reset();
    platform::FakePlatform fake;
    auto session = std::make_shared<platform::X11Session>(fake.queue(), xvfb->displayName());
    platform::X11SelectionReader reader(session);
    std::string restoredHtml, restoredPng;
    EXPECT_TRUE(eventually([&] {
        const auto readHtml = reader.convert("text/html", 1s);
        const auto readPng = reader.convert("image/png", 1s);
        restoredHtml = readHtml.data;
        restoredPng = readPng.data;
        return restoredHtml == html && restoredPng == png;
    })) << restoredHtml;
    EXPECT_EQ(restoredPng, png);
    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0);
}

// The names of an atom-list property of a window, space-separated.
std::string atomNames(Display* display, Window window, const char* property) {
    std::string text;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False,
                           XA_ATOM, &type, &format, &items, &after, &data) == Success &&
        data) {
        const auto* atoms = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < items; ++i) {
            char* name = XGetAtomName(display, static_cast<Atom>(atoms[i]));
            text += std::string(name) + " ";
            XFree(name);
        }
        XFree(data);
    }
    return text;
}

std::optional<unsigned long> cardinal(Display* display, Window window, const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        data) {
        if (items == 1) value = *reinterpret_cast<const unsigned long*>(data) & 0xFFFFFFFFul;
        XFree(data);
    }
    return value;
}

// The HUD as a user meets it, with no tray host: the handle at the bottom is then the way to the
// menu.
class HudOnXvfb : public DravOnXvfb {
protected:
    bool trayAtStart() const override { return false; }

    struct Panel {
        Window window = 0;
        XWindowAttributes attributes{};
    };

    // Our viewable dock window, the HUD.
    std::optional<Panel> hud() {
        std::vector<std::pair<Window, int>> found;
        findWindows(display, DefaultRootWindow(display), "Dravik", 0, found);
        for (const auto& [window, depth] : found) {
            Panel panel{window, {}};
            if (XGetWindowAttributes(display, window, &panel.attributes) &&
                panel.attributes.map_state == IsViewable &&
                atomNames(display, window, "_NET_WM_WINDOW_TYPE")
                        .find("_NET_WM_WINDOW_TYPE_DOCK") != std::string::npos)
                return panel;
        }
        return std::nullopt;
    }

    // A viewable override-redirect window of ours other than the HUD: an open pop-up menu.
    bool menuShown(Window hudWindow) { return menuWindow(hudWindow).has_value(); }

    // The open pop-up menu: a viewable override-redirect window of ours other than the HUD.
    std::optional<XWindowAttributes> menuWindow(Window hudWindow) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
            return std::nullopt;
        std::optional<XWindowAttributes> menu;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (children[i] != hudWindow &&
                XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable && attributes.override_redirect &&
                attributes.width >= 150 && attributes.height >= 150)
                menu = attributes;
        }
        if (children) XFree(children);
        return menu;
    }

    // In, then a step within, as a hand moves: a jump alone may reach the window before Qt
    // knows the pointer entered it.
    void moveThePointerOnto(int x, int y) {
        for (int step = 0; step < 2; ++step) {
            XTestFakeMotionEvent(display, -1, x + step, y, CurrentTime);
            XSync(display, False);
            std::this_thread::sleep_for(100ms);
        }
    }

    // The pointer rests on the handle until its card shows, then clicks: the app menu opens.
    // Returns the menu window.
    XWindowAttributes openMenuFromTheHandle() {
        std::optional<Panel> panel;
        // In its place and on top, as a user sees it before reaching for it.
        EXPECT_TRUE(eventually([&] {
            return (panel = hud()) && isCentredOverTheBottom(*panel) &&
                   stackingOrder().back() == panel->window;
        }));
        if (!panel) return {};
        const int x = panel->attributes.x + panel->attributes.width / 2;
        const int y = panel->attributes.y + panel->attributes.height / 2;
        moveThePointerOnto(x, y);
        EXPECT_TRUE(eventually([&] { return (panel = hud()) && panel->attributes.height > 44; }))
            << "the hovered handle grows to its card";
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        std::optional<XWindowAttributes> menu;
        EXPECT_TRUE(eventually([&] { return (menu = menuWindow(panel->window)).has_value(); }))
            << "the app menu opens";
        // The menu takes the keyboard just after it maps.
        std::this_thread::sleep_for(300ms);
        return menu.value_or(XWindowAttributes{});
    }

    void pressKey(KeySym symbol) {
        const KeyCode key = XKeysymToKeycode(display, symbol);
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XSync(display, False);
    }

    // The root's children from the bottom of the stack to its top.
    std::vector<Window> stackingOrder() {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::vector<Window> order;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
            order.assign(children, children + count);
        if (children) XFree(children);
        return order;
    }

    // Centred on the screen (no window manager here: the work area is the whole screen), its
    // bottom 6 px over the screen's.
    bool isCentredOverTheBottom(const Panel& panel) {
        const int screenWidth = DisplayWidth(display, DefaultScreen(display));
        const int screenHeight = DisplayHeight(display, DefaultScreen(display));
        return panel.attributes.x == (screenWidth - panel.attributes.width) / 2 &&
               panel.attributes.y == screenHeight - panel.attributes.height - 6;
    }

    // What the screen shows around the panel, written for the developer to look at.
    void screenshot(const Panel& panel, const std::string& name) {
        const int margin = 40;
        const int screenWidth = DisplayWidth(display, DefaultScreen(display));
        const int screenHeight = DisplayHeight(display, DefaultScreen(display));
        const int x = std::max(0, panel.attributes.x - margin);
        const int y = std::max(0, panel.attributes.y - margin);
        const int width = std::min(screenWidth - x, panel.attributes.width + 2 * margin);
        const int height = std::min(screenHeight - y, panel.attributes.height + 2 * margin);
        screenshotArea(x, y, width, height, 3, name);
    }
};

TEST_F(HudOnXvfb, TheHandleIsADockOnEveryDesktopAndOpensTheMenuWithoutTakingTheFocus) {
    writeDefaults({{"onboarding_done_v2", true}, {"launch_at_login", false}});
    test::TextField field(xvfb->displayName());
    drav = start();
    std::optional<Panel> panel;
    // The panel may map before it is placed: wait for its place, not only for the window.
    ASSERT_TRUE(eventually([&] {
        panel = hud();
        return panel && isCentredOverTheBottom(*panel);
    })) << (panel ? std::to_string(panel->attributes.x) + "," + std::to_string(panel->attributes.y)
                  : log());
    EXPECT_EQ(panel->attributes.width, 126) << "the 110×28 handle in its padding";
    EXPECT_EQ(panel->attributes.height, 44);
    const auto states = atomNames(display, panel->window, "_NET_WM_STATE");
    for (const char* state :
         {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_NE(states.find(state), std::string::npos) << state << " in " << states;
    EXPECT_EQ(cardinal(display, panel->window, "_NET_WM_DESKTOP"), 0xFFFFFFFFul);
    XWMHints* hints = XGetWMHints(display, panel->window);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE((hints->flags & InputHint) && !hints->input) << "never given the keyboard";
    XFree(hints);
    screenshot(*panel, "hud-idle");

    // The pointer comes to rest on the handle and clicks.
    const int x = panel->attributes.x + panel->attributes.width / 2;
    const int y = panel->attributes.y + panel->attributes.height / 2;
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(eventually([&] {
        panel = hud();
        return panel && panel->attributes.height > 44;
    })) << "the hovered handle grows to its card";
    std::this_thread::sleep_for(500ms);  // the card's spring settles in real time
    panel = hud();
    screenshot(*panel, "hud-hovered");
    EXPECT_FALSE(menuShown(panel->window));
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(eventually([&] { return menuShown(panel->window); })) << "the app menu opens";

    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(focus, field.window()) << "the focus stays with the other program";

    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0);
}

// Mended: the pop-up menu used to drop every chosen item.
TEST_F(HudOnXvfb, TheHandlesMenuItemsActWhenChosenWithTheKeyboard) {
    writeDefaults({{"onboarding_done_v2", true}, {"launch_at_login", false}});
    drav = start();
    ASSERT_TRUE(eventually([&] { return logHas("App launched"); }));

    openMenuFromTheHandle();
    pressKey(XK_Down);  // the first item under the disabled header: "Главная"
    pressKey(XK_Return);
    EXPECT_TRUE(eventually([&] { return hasMappedWindow("Dravik", mainWindowWidth); }))
        << "the main window opens";

    // The panel lies above the main window that now covers the screen, so its menu opens again.
    openMenuFromTheHandle();
    for (int i = 0; i < 3; ++i) pressKey(XK_Up);  // from the bottom: quit, update check, onboarding
    pressKey(XK_Return);
    EXPECT_TRUE(eventually([&] { return hasMappedWindow("Welcome to Dravik", 620, 620); }))
        << "the onboarding window opens";

    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0);
}

TEST_F(HudOnXvfb, TheHandlesQuitItemAsksWhenClicked) {
    writeDefaults({{"onboarding_done_v2", true}, {"launch_at_login", false}});
    drav = start();
    ASSERT_TRUE(eventually([&] { return logHas("App launched"); }));

    const XWindowAttributes menu = openMenuFromTheHandle();
    ASSERT_GT(menu.height, 0);
    // "Выйти из Tessik" is the last item, at the menu's bottom edge.
    XTestFakeMotionEvent(display, -1, menu.x + menu.width / 2, menu.y + menu.height - 10,
                         CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(200ms);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(eventually([&] { return hasMappedWindow("Dravik", 300, 900); }))
        << "the quit alert";

    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0);
}

// Mended: the panel drifted a pixel left with each hover, and a window shown later covered it.
TEST_F(HudOnXvfb, TheHandleKeepsItsPlaceAfterHoversAndStaysAboveLaterWindows) {
    writeDefaults({{"onboarding_done_v2", true}, {"launch_at_login", false}});
    drav = start();
    std::optional<Panel> panel;
    ASSERT_TRUE(eventually([&] { return (panel = hud()) && isCentredOverTheBottom(*panel); }));
    EXPECT_NE(atomNames(display, panel->window, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"),
              std::string::npos);
    const int restingX = panel->attributes.x;
    for (int round = 0; round < 3; ++round) {
        moveThePointerOnto(restingX + panel->attributes.width / 2,
                           panel->attributes.y + panel->attributes.height / 2);
        std::optional<Panel> now;
        ASSERT_TRUE(eventually([&] { return (now = hud()) && now->attributes.height > 44; }))
            << "hover " << round + 1 << ": " << (now ? now->attributes.height : -1) << " high at "
            << (now ? now->attributes.x : -1);
        XTestFakeMotionEvent(display, -1, 5, 5, CurrentTime);
        XSync(display, False);
        // The size and the place may arrive as two changes: the panel has rested once both did.
        std::optional<Panel> rested;
        EXPECT_TRUE(eventually([&] {
            return (rested = hud()) && rested->attributes.height == 44 &&
                   rested->attributes.x == restingX;
        })) << "after hover "
            << round + 1 << ": " << (rested ? rested->attributes.height : -1) << " high at "
            << (rested ? rested->attributes.x : -1) << ", not " << restingX;
    }

    EXPECT_EQ(start()->waitForExit(), 0);  // a second start shows the main window
    ASSERT_TRUE(eventually([&] { return hasMappedWindow("Dravik", mainWindowWidth); }));
    EXPECT_TRUE(eventually([&] {
        const auto order = stackingOrder();
        return !order.empty() && order.back() == panel->window;
    })) << "the panel is back on top of the window shown after it";

    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0);
}

// Without a window manager nobody keeps the panel above: a window of ours brought forward again
// (here with the panel's own menu) must not cover it.
TEST_F(HudOnXvfb, TheHandleStaysAboveAnOpenWindowBroughtForward) {
    writeDefaults({{"onboarding_done_v2", true}, {"launch_at_login", false}});
    drav = start();
    std::optional<Panel> panel;
    ASSERT_TRUE(eventually([&] { return (panel = hud()) && isCentredOverTheBottom(*panel); }));
    EXPECT_EQ(start()->waitForExit(), 0);  // a second start shows the main window
    Window mainWindow = 0;
    ASSERT_TRUE(eventually([&] {
        std::vector<std::pair<Window, int>> found;
        findWindows(display, DefaultRootWindow(display), "Dravik", 0, found);
        for (const auto& [window, depth] : found) {
            XWindowAttributes attributes{};
            if (depth == 1 && XGetWindowAttributes(display, window, &attributes) &&
                attributes.map_state == IsViewable && attributes.width >= mainWindowWidth)
                mainWindow = window;
        }
        return mainWindow != 0;
    }));
    const auto above = [&](Window upper, Window lower) {
        const auto order = stackingOrder();
        const auto at = [&](Window window) {
            return std::find(order.begin(), order.end(), window);
        };
        return at(upper) != order.end() && at(lower) != order.end() && at(upper) > at(lower);
    };
    ASSERT_TRUE(eventually([&] { return above(panel->window, mainWindow); }));
    // Another program's window over the main window, under the panel.
    const Window cover = XCreateSimpleWindow(
        display, DefaultRootWindow(display), 0, 0,
        static_cast<unsigned>(DisplayWidth(display, DefaultScreen(display))),
        static_cast<unsigned>(DisplayHeight(display, DefaultScreen(display))), 0, 0, 0x404040);
    XWindowChanges under{};
    under.sibling = panel->window;
    under.stack_mode = Below;
    XConfigureWindow(display, cover, CWSibling | CWStackMode, &under);
    XMapWindow(display, cover);
    XSync(display, False);
    ASSERT_TRUE(above(cover, mainWindow) && above(panel->window, cover));

    openMenuFromTheHandle();
    pressKey(XK_Down);  // "Главная"
    pressKey(XK_Return);
    ASSERT_TRUE(eventually([&] { return above(mainWindow, cover); }))
        << "the main window comes forward";
    EXPECT_TRUE(eventually([&] { return above(panel->window, mainWindow); }))
        << "the panel is above it";
    panel = hud();
    ASSERT_TRUE(panel);
    screenshot(*panel, "hud-above-a-raised-window");

    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0);
}

// A window manager slow under load can answer an old request last: the panel is put back where
// it belongs, but one that keeps moving it is given in to rather than fought.
TEST_F(HudOnXvfb, TheHandleGoesBackWhenMovedAwayButIsNotFought) {
    writeDefaults({{"onboarding_done_v2", true}, {"launch_at_login", false}});
    drav = start();
    std::optional<Panel> panel;
    ASSERT_TRUE(eventually([&] { return (panel = hud()) && isCentredOverTheBottom(*panel); }));
    const int width = panel->attributes.width, height = panel->attributes.height;
    // Elsewhere and at another face's size, as a late answer would leave it.
    const auto moveAway = [&] {
        XMoveResizeWindow(display, panel->window, 0, 0, width + 20, height + 30);
        XSync(display, False);
    };
    const auto backInPlace = [&] {
        const auto now = hud();
        return now && now->attributes.width == width && now->attributes.height == height &&
               isCentredOverTheBottom(*now);
    };
    moveAway();
    EXPECT_TRUE(eventually(backInPlace)) << "moved away once, it goes back";

    // A render of its own (the history loading, say) may still put it back once more.
    int returns = 0;
    constexpr int insistentMoves = 6;
    for (int move = 0; move < insistentMoves; ++move) {
        moveAway();
        if (eventually(backInPlace, 2s)) ++returns;
    }
    EXPECT_LT(returns, insistentMoves) << "it gave in at last";
    EXPECT_FALSE(backInPlace()) << "left where it was put last";

    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0);
}

TEST_F(HudOnXvfb, HoldingRightCtrlShowsTheRecordingFace) {
    writeDefaults({{"onboarding_done_v2", true},
                   {"launch_at_login", false},
                   {"use_embedded_key", false},
                   {"openrouter_api_key", "sk-or-test"}});
    drav = start();
    ASSERT_TRUE(eventually([&] { return logHas("Hotkey mode: FN"); }));
    std::optional<Panel> idle;
    ASSERT_TRUE(eventually([&] { return (idle = hud()).has_value(); }));

    const KeyCode rightCtrl = XKeysymToKeycode(display, XK_Control_R);
    XTestFakeKeyEvent(display, rightCtrl, True, CurrentTime);
    XSync(display, False);
    // The cat's face grows with the level, from silence to 0 dB.
    auto panelSize = [](float level) {
        const QSizeF cat = CatPill(CatPillMode::recording, level, false, {}).size();
        return std::pair<int, int>(
            static_cast<int>(std::ceil(cat.width() + 2 * hud::facePadding)),
            static_cast<int>(std::ceil(cat.height() + 2 * hud::facePadding)));
    };
    const auto [width, silentHeight] = panelSize(-60);
    const int loudestHeight = panelSize(0).second;
    std::optional<Panel> recording;
    ASSERT_TRUE(eventually([&] {
        recording = hud();
        return recording && recording->attributes.height >= silentHeight &&
               isCentredOverTheBottom(*recording);
    })) << "the panel grows to the recording cat, 6 px over the bottom\n"
        << log();
    EXPECT_EQ(recording->attributes.width, width);
    // The spoken words: the bars rise, the panel grows with them and keeps its place.
    ASSERT_TRUE(eventually(
        [&] {
            recording = hud();
            return recording && recording->attributes.height > silentHeight &&
                   isCentredOverTheBottom(*recording);
        },
        5s))
        << "the level never showed";
    EXPECT_EQ(recording->attributes.width, width);
    EXPECT_LE(recording->attributes.height, loudestHeight);
    screenshot(*recording, "hud-recording");
    XTestFakeKeyEvent(display, rightCtrl, False, CurrentTime);
    XSync(display, False);

    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0);
}

// Our windows on a desktop with a window manager (openbox), a tray host and screens of the sizes
// users have, at the scale factors they choose.
class OpenboxDesktop : public HudOnXvfb {
protected:
    // Everything afresh on a screen of that size: the X server, openbox, the tray host.
    void startDesktop(const std::string& size) {
        drav.reset();
        trayer.reset();
        windowManager.reset();
        if (display) XCloseDisplay(display);
        xvfb = std::make_unique<test::XvfbServer>(size + "x24");
        display = XOpenDisplay(xvfb->displayName().c_str());
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(test::programExists("openbox")) << "openbox is not installed (scripts/setup)";
        windowManager = std::make_unique<SpawnedProgram>(
            std::vector<std::string>{"openbox"},
            std::vector<std::string>{"DISPLAY=" + xvfb->displayName(), "HOME=" + home.string(),
                                     "PATH=" + std::string(std::getenv("PATH"))},
            home / "openbox.log");
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        ASSERT_TRUE(eventually([&] {
            return cardinalOrWindow(DefaultRootWindow(display), check).has_value();
        })) << platform::readFile(home / "openbox.log");
        startTray();
    }

    std::unique_ptr<SpawnedProgram> startScaled(const std::string& scale,
                                                std::vector<std::string> arguments = {}) {
        auto env = environment();
        env.push_back("QT_SCALE_FACTOR=" + scale);
        arguments.insert(arguments.begin(), DRAV_BINARY);
        return std::make_unique<SpawnedProgram>(arguments, env, home / "drav.out");
    }

    std::optional<unsigned long> cardinalOrWindow(Window window, Atom property) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<unsigned long> value;
        if (XGetWindowProperty(display, window, property, 0, 4, False, AnyPropertyType, &type,
                               &format, &items, &after, &data) == Success &&
            data) {
            if (items >= 1 && format == 32)
                value = *reinterpret_cast<const unsigned long*>(data) & 0xFFFFFFFFul;
            XFree(data);
        }
        return value;
    }
    std::optional<unsigned long> property(Window window, const char* name) {
        return cardinalOrWindow(window, XInternAtom(display, name, False));
    }

    // Our top-level window of that name (mapped or not), the widest.
    Window window(const std::string& name) {
        std::vector<std::pair<Window, int>> found;
        findWindows(display, DefaultRootWindow(display), name, 0, found);
        Window widest = 0;
        int width = 0;
        for (const auto& [candidate, depth] : found) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, candidate, &attributes) &&
                attributes.width > std::max(width, 200)) {
                widest = candidate;
                width = attributes.width;
            }
        }
        return widest;
    }

    // The window with the window manager's frame around it, in the root's coordinates (the HUD
    // has no frame: its own place).
    QRect framed(Window client) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, client, &attributes)) return {};
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, client, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        long extents[4] = {0, 0, 0, 0};  // left, right, top, bottom
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, client, XInternAtom(display, "_NET_FRAME_EXTENTS", False),
                               0, 4, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data) {
            if (items == 4)
                for (int i = 0; i < 4; ++i) extents[i] = reinterpret_cast<const long*>(data)[i];
            XFree(data);
        }
        return QRect(x, y, attributes.width, attributes.height)
            .adjusted(-extents[0], -extents[2], extents[1], extents[3]);
    }

    // Shown to the user: mapped, in the normal state, not hidden, on the current desktop, and
    // the active window. Empty, else what is amiss.
    std::string notBroughtBack(Window client) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, client, &attributes);
        std::string amiss;
        if (attributes.map_state != IsViewable) amiss += " not viewable;";
        if (property(client, "WM_STATE") != 1ul) amiss += " WM_STATE not normal;";
        if (atomNames(display, client, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") !=
            std::string::npos)
            amiss += " _NET_WM_STATE_HIDDEN;";
        if (property(client, "_NET_WM_DESKTOP") !=
            property(DefaultRootWindow(display), "_NET_CURRENT_DESKTOP"))
            amiss += " on another desktop;";
        if (property(DefaultRootWindow(display), "_NET_ACTIVE_WINDOW") != client)
            amiss += " not active;";
        return amiss;
    }

    // The user presses the minimise button of openbox's title bar (its default theme puts
    // minimise, maximise and close at the right end, 16 apart, close 10 in from the edge).
    void pressMinimise(Window client) {
        // After openbox's animation of a window that just came back: till then the frame is
        // elsewhere and takes no clicks.
        std::this_thread::sleep_for(500ms);
        const QRect frame = framed(client);
        XTestFakeMotionEvent(display, -1, frame.right() - 42, frame.top() + 10, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(200ms);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(50ms);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }

    // Asks the window manager, as a pager would, to move the window to another desktop.
    void sendToDesktop(Window client, long desktop) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = client;
        event.xclient.message_type = XInternAtom(display, "_NET_WM_DESKTOP", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = desktop;
        event.xclient.data.l[1] = 2;
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(display, False);
    }

    // Clicks our icon in the tray host and chooses "Открыть Tessik…", the second item.
    void openFromTheTray() {
        std::vector<std::pair<Window, int>> found;
        findWindows(display, DefaultRootWindow(display), "Dravik", 0, found);
        for (const auto& [icon, depth] : found) {
            XWindowAttributes attributes{};
            if (depth < 2 || !XGetWindowAttributes(display, icon, &attributes) ||
                attributes.width > 64 || attributes.map_state != IsViewable)
                continue;
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(display, icon, DefaultRootWindow(display), attributes.width / 2,
                                  attributes.height / 2, &x, &y, &child);
            moveThePointerOnto(x, y);
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XSync(display, False);
            std::this_thread::sleep_for(500ms);
            pressKey(XK_Down);
            pressKey(XK_Down);
            pressKey(XK_Return);
            return;
        }
        ADD_FAILURE() << "no tray icon";
    }

    // The pointer comes to the handle and clicks; the app menu opens and `keys` choose from it.
    // (Openbox stacks the tray host's dock with ours: no order to wait for.)
    void chooseFromTheHudMenu(const std::vector<KeySym>& keys) {
        std::optional<Panel> panel;
        ASSERT_TRUE(eventually([&] { return (panel = hud()).has_value(); }));
        const QRect handle = framed(panel->window);
        moveThePointerOnto(handle.center().x(), handle.center().y());
        std::this_thread::sleep_for(500ms);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        ASSERT_TRUE(eventually([&] { return menuShown(panel->window); })) << "the app menu opens";
        std::this_thread::sleep_for(300ms);  // the menu takes the keyboard just after it maps
        for (const KeySym key : keys) pressKey(key);
    }

    void screenshotAll(const std::string& name) {
        screenshotArea(0, 0, DisplayWidth(display, DefaultScreen(display)),
                       DisplayHeight(display, DefaultScreen(display)), 1, name);
    }

    std::unique_ptr<SpawnedProgram> windowManager;
};

std::string text(const QRect& rect) {
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + "+" +
           std::to_string(rect.x()) + "+" + std::to_string(rect.y());
}

// Mended: a window minimised with the window manager's button stayed minimised whatever the
// user chose, and a window on another desktop stayed there.
TEST_F(OpenboxDesktop, AMinimisedWindowComesBackByEveryWayOfOpeningIt) {
    startDesktop("1366x768");
    writeDefaults({{"onboarding_done_v2", true}, {"launch_at_login", false}});
    drav = start();
    ASSERT_TRUE(eventually([&] { return logHas("App launched") && iconDocked(); }));
    EXPECT_EQ(start()->waitForExit(), 0);
    Window main = 0;
    ASSERT_TRUE(eventually([&] {
        return (main = window("Dravik")) && notBroughtBack(main).empty();
    })) << notBroughtBack(main);

    struct Way {
        const char* name;
        // Minimised with the title bar's button, or left on another desktop.
        bool minimised;
        std::function<void()> open;
    };
    const Way ways[] = {
        {"the tray's \"Открыть Tessik…\"", true, [&] { openFromTheTray(); }},
        {"the HUD menu's \"Главная\"", true,
         [&] {
             chooseFromTheHudMenu({XK_Down, XK_Return});
         }},
        {"a second start", true, [&] { EXPECT_EQ(start()->waitForExit(), 0); }},
        {"the tray, from another desktop", false, [&] { openFromTheTray(); }},
        {"the HUD menu, from another desktop", false,
         [&] {
             chooseFromTheHudMenu({XK_Down, XK_Return});
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        if (way.minimised) {
            pressMinimise(main);
            ASSERT_TRUE(eventually([&] { return property(main, "WM_STATE") == 3ul; }))
                << "the minimise button iconifies the window";
        } else {
            sendToDesktop(main, 2);
            ASSERT_TRUE(eventually([&] { return property(main, "_NET_WM_DESKTOP") == 2ul; }));
        }
        std::this_thread::sleep_for(500ms);  // openbox's animation
        screenshotAll(std::string("before-") + way.name);
        way.open();
        EXPECT_TRUE(eventually([&] { return notBroughtBack(main).empty(); }))
            << notBroughtBack(main);
    }

    // The onboarding asks for no minimise button; openbox shows one all the same, and a window
    // minimised with it comes back from the HUD menu's "Онбординг…".
    chooseFromTheHudMenu({XK_Up, XK_Up, XK_Up, XK_Return});
    Window welcome = 0;
    ASSERT_TRUE(eventually([&] {
        return (welcome = window("Welcome to Dravik")) && notBroughtBack(welcome).empty();
    })) << notBroughtBack(welcome);
    const auto motif = [&] {
        std::vector<long> hints;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom atom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
        if (XGetWindowProperty(display, welcome, atom, 0, 5, False, atom, &type, &format, &items,
                               &after, &data) == Success &&
            data) {
            hints.assign(reinterpret_cast<const long*>(data),
                         reinterpret_cast<const long*>(data) + items);
            XFree(data);
        }
        return hints;
    }();
    ASSERT_EQ(motif.size(), 5u);
    constexpr long functionsFlag = 1, decorationsFlag = 2, minimiseFunction = 8,
                   maximiseFunction = 16, minimiseButton = 32, maximiseButton = 64;
    EXPECT_TRUE((motif[0] & functionsFlag) &&
                !(motif[1] & (minimiseFunction | maximiseFunction | 1)))
        << "functions " << motif[1];
    EXPECT_TRUE((motif[0] & decorationsFlag) && !(motif[2] & (minimiseButton | maximiseButton | 1)))
        << "decorations " << motif[2];
    pressMinimise(welcome);
    ASSERT_TRUE(eventually([&] { return property(welcome, "WM_STATE") == 3ul; }));
    chooseFromTheHudMenu({XK_Up, XK_Up, XK_Up, XK_Return});
    EXPECT_TRUE(eventually([&] { return notBroughtBack(welcome).empty(); }))
        << notBroughtBack(welcome);
    screenshotAll("onboarding-brought-back");

    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0);
}

// Mended: on a 1366x768 screen the HUD covered the record button, at 1.5 on 1920x1080 the window
// was a pixel wider than the screen, and the onboarding did not fit 1366x768 at 1.5.
TEST_F(OpenboxDesktop, OurWindowsFitTheScreenAndTheHudNeverCoversThem) {
    struct Case {
        const char* screen;
        const char* scale;
    };
    const Case cases[] = {{"1366x768", "1"},    {"1280x720", "1"},  {"1366x768", "1.5"},
                          {"1920x1080", "1.5"}, {"1920x1080", "2"}, {"1280x720", "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen << " at " << c.scale);
        startDesktop(c.screen);
        const QRect screen(0, 0, DisplayWidth(display, DefaultScreen(display)),
                           DisplayHeight(display, DefaultScreen(display)));
        const std::string name = std::string(c.screen) + "-at-" + c.scale;

        // A first run opens the onboarding.
        writeDefaults({{"launch_at_login", false}});
        drav = startScaled(c.scale);
        Window welcome = 0;
        ASSERT_TRUE(eventually([&] {
            return (welcome = window("Welcome to Dravik")) && notBroughtBack(welcome).empty();
        })) << log();
        std::optional<Panel> idle;
        ASSERT_TRUE(eventually([&] { return (idle = hud()).has_value(); }));
        std::this_thread::sleep_for(300ms);
        const QRect onboarding = framed(welcome);
        const QRect idleHud = framed(idle->window);
        std::cout << name << ": onboarding " << text(onboarding) << ", HUD " << text(idleHud)
                  << "\n";
        EXPECT_TRUE(screen.contains(onboarding)) << text(onboarding);
        EXPECT_FALSE(onboarding.intersects(idleHud))
            << text(onboarding) << " and " << text(idleHud);
        screenshotAll("onboarding-" + name);
        drav->signal(SIGTERM);
        EXPECT_EQ(drav->waitForExit(), 0);

        // The main window, while the user dictates.
        writeDefaults({{"onboarding_done_v2", true},
                       {"launch_at_login", false},
                       {"use_embedded_key", false},
                       {"openrouter_api_key", "sk-or-test"}});
        // The log goes on from the run before: the new run is ready at its own line.
        const auto ready = [&] {
            const std::string text = log();
            std::size_t count = 0;
            for (auto at = text.find("Hotkey mode: FN"); at != std::string::npos;
                 at = text.find("Hotkey mode: FN", at + 1))
                ++count;
            return count;
        };
        const std::size_t readyBefore = ready();
        drav = startScaled(c.scale);
        ASSERT_TRUE(eventually([&] { return ready() > readyBefore; }));
        EXPECT_EQ(startScaled(c.scale)->waitForExit(), 0);
        Window main = 0;
        ASSERT_TRUE(eventually([&] {
            return (main = window("Dravik")) && notBroughtBack(main).empty();
        })) << notBroughtBack(main);
        std::this_thread::sleep_for(300ms);
        const QRect mainFrame = framed(main);
        EXPECT_TRUE(screen.contains(mainFrame)) << text(mainFrame);
        const KeyCode rightCtrl = XKeysymToKeycode(display, XK_Control_R);
        XTestFakeKeyEvent(display, rightCtrl, True, CurrentTime);
        XSync(display, False);
        std::optional<Panel> recording;
        EXPECT_TRUE(eventually([&] {
            return (recording = hud()) && recording->attributes.height > idle->attributes.height;
        })) << "the recording cat";
        std::this_thread::sleep_for(1500ms);  // the level rises with the speech
        recording = hud();
        ASSERT_TRUE(recording.has_value());
        const QRect recordingHud = framed(recording->window);
        screenshotAll("main-window-recording-" + name);
        XTestFakeKeyEvent(display, rightCtrl, False, CurrentTime);
        XSync(display, False);
        std::cout << name << ": main window " << text(mainFrame) << ", HUD recording "
                  << text(recordingHud) << "\n";
        EXPECT_FALSE(mainFrame.intersects(recordingHud))
            << text(mainFrame) << " and " << text(recordingHud);
        EXPECT_FALSE(mainFrame.intersects(idleHud))
            << text(mainFrame) << " and " << text(idleHud) << "\n"
            << log();
        // The dictation ends (pasted or failed) before the program is asked to quit.
        EXPECT_TRUE(eventually(
            [&] {
                const auto now = hud();
                return now && now->attributes.height <= idle->attributes.height;
            },
            30s))
            << "HUD now " << (hud() ? text(framed(hud()->window)) : std::string("gone"))
            << ", idle " << text(idleHud) << "\n"
            << log();
        drav->signal(SIGTERM);
        EXPECT_EQ(drav->waitForExit(), 0) << platform::readFile(home / "drav.out");
    }
}

// A dictation cut short by the end of the program: kept for a retry, nothing left in TMPDIR.
class QuitOnXvfb : public DravOnXvfb {
protected:
    const std::string interrupted =
        "Диктовка прервана: программа закрылась. Жми «Распознать ещё раз» в истории.";

    void SetUp() override {
        DravOnXvfb::SetUp();
        if (IsSkipped()) return;
        writeDefaults({{"onboarding_done_v2", true},
                       {"launch_at_login", false},
                       {"use_embedded_key", false},
                       {"openrouter_api_key", "sk-or-test"}});
    }
    void TearDown() override {
        stallChat = false;
        DravOnXvfb::TearDown();
    }

    // The history as the program left it; read while it is not running.
    std::vector<HistoryEntry> storedEntries() {
        HistoryDB db(home / "data/Drav/history.db");
        return db.fetch(100, 0);
    }
    // The program on an X server of the round's own, ready once its hotkey is set up.
    std::unique_ptr<SpawnedProgram> startOn(const test::XvfbServer& server, int round,
                                            const std::filesystem::path& output) {
        auto env = environment();
        env[0] = "DISPLAY=" + server.displayName();
        auto program =
            std::make_unique<SpawnedProgram>(std::vector<std::string>{DRAV_BINARY}, env, output);
        EXPECT_TRUE(program->started());
        EXPECT_TRUE(eventually([&] {
            return logCount("Hotkey mode: FN") > static_cast<std::size_t>(round);
        })) << platform::readFile(output);
        return program;
    }
    // What the program printed holds no sign of a crash.
    static void expectNoCrash(const std::filesystem::path& output) {
        const std::string printed = platform::readFile(output);
        for (const char* crash :
             {"Segmentation", "Sanitizer", "runtime error", "Aborted", "double free"})
            EXPECT_EQ(printed.find(crash), std::string::npos) << printed;
    }
    // Files left in TMPDIR, in the private recordings folder or beside it (the folder stays).
    std::vector<std::filesystem::path> temporaryFiles() {
        std::vector<std::filesystem::path> files;
        for (const auto& item : std::filesystem::recursive_directory_iterator(home / "tmp"))
            if (!item.is_directory()) files.push_back(item.path());
        return files;
    }
    // The one stored entry is an interrupted dictation whose recording lies in the audio folder.
    void expectOneKeptRecording(double atLeastSec) {
        const auto entries = storedEntries();
        ASSERT_EQ(entries.size(), 1u) << log();
        EXPECT_EQ(entries[0].errorMessage, interrupted);
        EXPECT_EQ(entries[0].text, "");
        EXPECT_GE(entries[0].durationSec, atLeastSec);
        ASSERT_TRUE(entries[0].audioPath.has_value());
        const std::filesystem::path audio = *entries[0].audioPath;
        EXPECT_EQ(audio.parent_path(), home / "data/Drav/audio");
        EXPECT_GT(std::filesystem::file_size(audio), 10000u) << "seconds of speech";
        EXPECT_TRUE(temporaryFiles().empty()) << temporaryFiles().front();
    }
    // How often the line is in the log, over every run so far.
    std::size_t logCount(const std::string& line) const {
        const std::string text = log();
        std::size_t count = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++count;
        return count;
    }
    // Where the retry button of the listed entry is: the one capsule in the theme's pink and
    // violet in the left-hand list, below the title bar and above the record bar.
    std::optional<std::pair<int, int>> retryButtonCentre() {
        const int width = DisplayWidth(display, DefaultScreen(display));
        const int height = DisplayHeight(display, DefaultScreen(display));
        const int top = height / 4, bottom = height * 3 / 4, right = width * 9 / 20;
        XImage* image =
            XGetImage(display, DefaultRootWindow(display), 0, top, static_cast<unsigned>(right),
                      static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
        if (!image) return std::nullopt;
        int left = right, rightmost = -1, upper = bottom, lower = -1;
        for (int y = 0; y < bottom - top; ++y)
            for (int x = 0; x < right; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
                if (r > 150 && b > 120 && g < 120) {
                    left = std::min(left, x);
                    rightmost = std::max(rightmost, x);
                    upper = std::min(upper, y + top);
                    lower = std::max(lower, y + top);
                }
            }
        XDestroyImage(image);
        if (rightmost - left < 80) return std::nullopt;
        return std::pair{(left + rightmost) / 2, (upper + lower) / 2};
    }
    void pressRightCtrl(bool down) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Control_R), down, CurrentTime);
        XSync(display, False);
    }
};

TEST_F(QuitOnXvfb, SigtermDuringARecordingKeepsItAndTheNextStartListsIt) {
    drav = start();
    ASSERT_TRUE(eventually([&] { return logHas("Hotkey mode: FN"); }));
    pressRightCtrl(true);
    ASSERT_TRUE(eventually([&] { return logHas("Recording started"); })) << log();
    std::this_thread::sleep_for(3s);  // the user speaks; the program measures real time
    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0);
    pressRightCtrl(false);
    expectOneKeptRecording(2.9);

    // The next start lists it with its retry, and finds nothing else to recover.
    drav = start();
    ASSERT_TRUE(eventually([&] { return logCount("Hotkey mode: FN") == 2; }));
    EXPECT_EQ(start()->waitForExit(), 0);
    ASSERT_TRUE(eventually([&] { return hasMappedWindow("Dravik", mainWindowWidth); }));
    std::this_thread::sleep_for(500ms);  // the list is drawn
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    screenshotArea(0, 0, width, height, 1, "history-after-a-quit-during-a-recording");
    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0);
    EXPECT_EQ(storedEntries().size(), 1u);
    EXPECT_FALSE(logHas("Kept a recording left by an earlier run"));
}

TEST_F(QuitOnXvfb, SigtermWhileTheTextIsOnItsWayKeepsTheRecordingThatTheNextStartRecognises) {
    stallChat = true;
    drav = start();
    ASSERT_TRUE(eventually([&] { return logHas("Hotkey mode: FN"); }));
    pressRightCtrl(true);
    ASSERT_TRUE(eventually([&] { return logHas("Recording started"); })) << log();
    std::this_thread::sleep_for(3s);
    pressRightCtrl(false);
    ASSERT_TRUE(eventually([&] { return chatRequests > 0; })) << log();

    const auto asked = Clock::now();
    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0);
    const auto took = Clock::now() - asked;
    EXPECT_GE(took, 1900ms) << "the dictation is given its two seconds";
    EXPECT_LT(took, 9s) << "not the stalled host's time or the 25 s limit";
    stallChat = false;
    expectOneKeptRecording(2.9);

    // The next start lists it, and its retry sends the kept recording once more.
    drav = start();
    ASSERT_TRUE(eventually([&] { return logCount("Hotkey mode: FN") == 2; }));
    EXPECT_EQ(start()->waitForExit(), 0);
    ASSERT_TRUE(eventually([&] { return hasMappedWindow("Dravik", mainWindowWidth); }));
    std::optional<std::pair<int, int>> retry;
    ASSERT_TRUE(eventually([&] { return (retry = retryButtonCentre()).has_value(); }))
        << "no retry button on the screen";
    const int requestsBefore = chatRequests;
    XTestFakeMotionEvent(display, DefaultScreen(display), retry->first, retry->second, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(eventually([&] {
        const auto events = analyticsEvents();
        return std::find(events.begin(), events.end(), "retry_success") != events.end();
    })) << log();
    EXPECT_EQ(chatRequests.load(), requestsBefore + 1);
    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0);
    const auto entries = storedEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, dictated);
    EXPECT_FALSE(entries[0].errorMessage.has_value());
    EXPECT_FALSE(entries[0].audioPath.has_value());
    EXPECT_TRUE(std::filesystem::is_empty(home / "data/Drav/audio"));
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(QuitOnXvfb, ARecordingOfAKilledRunIsKeptAtTheNextStart) {
    drav = start();
    ASSERT_TRUE(eventually([&] { return logHas("Hotkey mode: FN"); }));
    pressRightCtrl(true);
    ASSERT_TRUE(eventually([&] { return logHas("Recording started"); })) << log();
    std::this_thread::sleep_for(3s);
    drav->signal(SIGKILL);
    EXPECT_EQ(drav->waitForExit(), 128 + SIGKILL);
    pressRightCtrl(false);
    ASSERT_EQ(temporaryFiles().size(), 1u);

    drav = start();
    ASSERT_TRUE(eventually([&] { return logHas("Kept a recording left by an earlier run"); }))
        << log();
    ASSERT_TRUE(eventually([&] { return logCount("Hotkey mode: FN") == 2; }));
    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0);
    // What reached the disk before the kill: all but the last second at most.
    expectOneKeptRecording(1.9);
}

// The X server goes away under the running program: it keeps what it holds and ends with status
// 1, every time, never with a crash.
TEST_F(QuitOnXvfb, LosingTheDisplayEndsWithStatusOneAfterKeepingTheRecording) {
    constexpr int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        test::XvfbServer server;
        const auto output = home / ("drav-" + std::to_string(round) + ".out");
        const auto program = startOn(server, round, output);
        if (HasFailure()) return;
        if (round == 0) {
            // The first round loses the display in the middle of a recording.
            Display* other = XOpenDisplay(server.displayName().c_str());
            ASSERT_NE(other, nullptr);
            XTestFakeKeyEvent(other, XKeysymToKeycode(other, XK_Control_R), True, CurrentTime);
            XSync(other, False);
            ASSERT_TRUE(eventually([&] { return logHas("Recording started"); })) << log();
            std::this_thread::sleep_for(3s);
            XCloseDisplay(other);
        }
        server.stop();
        EXPECT_EQ(program->waitForExit(), 1) << platform::readFile(output);
        expectNoCrash(output);
    }
    expectOneKeptRecording(2.9);
}

// The X server goes away while the recording is uploaded, or while its text is pasted: the
// program ends with status 1, never with a crash, and the dictation is in the history (its text,
// or its recording for a retry).
TEST_F(QuitOnXvfb, LosingTheDisplayAtTheUploadOrThePasteNeverCrashesAndKeepsTheDictation) {
    constexpr int rounds = 6;
    for (int round = 0; round < rounds; ++round) {
        const bool atThePaste = round % 2 == 1;
        SCOPED_TRACE(testing::Message()
                     << "round " << round << (atThePaste ? " (paste)" : " (upload)"));
        test::XvfbServer server;
        std::thread strike;
        {
            std::lock_guard lock(hookMutex);
            onDictationRequest = [&] {
                if (!atThePaste) {
                    server.stop();
                    return;
                }
                // The reply leaves once this returns; the paste follows at once and lasts 250 ms.
                strike = std::thread([&] {
                    std::this_thread::sleep_for(30ms);
                    server.stop();
                });
            };
        }
        const auto output = home / ("drav-" + std::to_string(round) + ".out");
        const auto program = startOn(server, round, output);
        if (HasFailure()) return;
        Display* user = XOpenDisplay(server.displayName().c_str());
        ASSERT_NE(user, nullptr);
        const KeyCode rightCtrl = XKeysymToKeycode(user, XK_Control_R);
        XTestFakeKeyEvent(user, rightCtrl, True, CurrentTime);
        XSync(user, False);
        std::this_thread::sleep_for(2500ms);
        XTestFakeKeyEvent(user, rightCtrl, False, CurrentTime);
        XSync(user, False);
        XCloseDisplay(user);  // before the server goes: a lost connection would end this test
        EXPECT_EQ(program->waitForExit(30s), 1) << platform::readFile(output) << log();
        if (strike.joinable()) strike.join();
        {
            std::lock_guard lock(hookMutex);
            onDictationRequest = nullptr;
        }
        expectNoCrash(output);
    }

    const auto entries = storedEntries();
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(rounds)) << log();
    for (const auto& entry : entries) {
        const bool pasted = entry.text == dictated;
        const bool kept = entry.errorMessage == interrupted && entry.audioPath &&
                          std::filesystem::exists(*entry.audioPath);
        EXPECT_TRUE(pasted || kept) << entry.text << " / " << entry.errorMessage.value_or("");
    }
    EXPECT_TRUE(temporaryFiles().empty());
}

}  // namespace
}  // namespace drav
