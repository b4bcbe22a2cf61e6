// Alerts on a real X server under a real window manager (openbox): who has the keyboard while an
// alert is up and after it closes. Qt allows one platform per process, and this binary's is
// offscreen, so each check runs in a fresh copy of the binary started on Xvfb.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "platform/qt/QtAlerts.h"
#include "platform/qt/QtWindowHints.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/platform/x11/X11TestClient.h"
#include "tests/support/ChildOnXvfb.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tier.h"
#include "tests/support/XvfbServer.h"
// Xlib last: its macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace drav::platform {
namespace {

constexpr const char* childVariable = "DRAV_ALERTS_XCB_CHILD";

// openbox with its default settings on the copy's display, for as long as the test runs.
class Openbox {
public:
    Openbox() {
        std::vector<std::string> environment;
        for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
        pid_ = test::spawnWithOutput({"openbox", "--sm-disable"}, environment, dir_.path() / "log");
    }
    ~Openbox() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

    // Whether it runs and manages new windows: a window mapped now gets a frame. A window
    // mapped while openbox is still starting is left alone, so the probe is mapped again until
    // openbox takes it.
    bool manages(Display* display) const {
        if (pid_ <= 0) return false;
        const Window probe =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, probe, StructureNotifyMask);
        bool framed = false;
        for (int attempt = 0; attempt < 50 && !framed; ++attempt) {
            XMapWindow(display, probe);
            XSync(display, False);
            framed = QTest::qWaitFor(
                [&] {
                    XEvent event;
                    while (XCheckWindowEvent(display, probe, StructureNotifyMask, &event))
                        if (event.type == ReparentNotify) return true;
                    return false;
                },
                200);
        }
        XDestroyWindow(display, probe);
        XSync(display, False);
        return framed;
    }

private:
    test::TempDir dir_;
    pid_t pid_ = -1;
};

// A key pressed and let go on the X server, as the user's keyboard would.
void typeKey(Display* display, KeySym key) {
    const auto code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

Window inputFocus(Display* display) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

QDialog* openAlert() {
    for (auto* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "alert" && widget->isVisible())
            return qobject_cast<QDialog*>(widget);
    return nullptr;
}

// Runs only inside the copy the tests at the end start: Qt on the copy's X server, a connection
// of the test's own to it, and openbox managing the screen.
class QtAlertsOnXcb : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv(childVariable)) GTEST_FAIL() << "runs inside QtAlertsOnX11 only";
        application = std::make_unique<test::XcbApplication>();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        if (!test::programExists("openbox")) DRAV_TIER_UNAVAILABLE("openbox is not installed");
        openbox = std::make_unique<Openbox>();
        ASSERT_TRUE(openbox->manages(display)) << "openbox did not start";
    }
    void TearDown() override {
        openbox.reset();
        if (display) XCloseDisplay(display);
    }

    std::unique_ptr<test::XcbApplication> application;
    Display* display = nullptr;
    std::unique_ptr<Openbox> openbox;
};

// Our windows keep out of the window list by default; openbox's focus fallback skips such a
// window, which is why an alert must hand the keyboard back itself.
TEST_F(QtAlertsOnXcb, DISABLED_ChildHandsTheKeyboardBackToTheWindowTheUserWasIn) {
    QLineEdit field;
    field.setWindowTitle("Dravik");
    applyWindowHints(field, {.skipTaskbar = true, .darkFrame = true});
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));

    bool ownedByTheWindow = false;
    bool fieldBlocked = false;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return openAlert() && QApplication::activeWindow() == openAlert(); }, 10000));
        QDialog* alert = openAlert();
        Window transientFor = 0;
        XGetTransientForHint(display, static_cast<Window>(alert->winId()), &transientFor);
        ownedByTheWindow = transientFor == static_cast<Window>(field.winId());
        // Typing meanwhile goes to the alert, never past it into the window behind.
        typeKey(display, XK_x);
        QTest::qWait(100);
        fieldBlocked = field.text().isEmpty();
        typeKey(display, XK_Return);
    });
    const auto response =
        QtAlerts().runModal({.messageText = "Сочетание уже используется", .buttons = {"OK"}});
    EXPECT_EQ(response.button, 0u);
    EXPECT_TRUE(ownedByTheWindow) << "the alert is transient for the window it belongs to";
    EXPECT_TRUE(fieldBlocked);

    // The X server's own focus, not Qt's idea of it.
    const auto fieldWindow = static_cast<Window>(field.winId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return inputFocus(display) == fieldWindow; }, 10000))
        << "the keyboard did not come back to the window";
    typeKey(display, XK_a);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == "a"; }, 5000))
        << "the next key reaches the field, got \"" << field.text().toStdString() << "\"";
}

// The program the user types in keeps the keyboard while an alert nobody asked for is up: typed
// text and Return go on reaching it; the alert is answered with the mouse.
TEST_F(QtAlertsOnXcb, DISABLED_ChildAnAlertNobodyAskedForLeavesTheKeyboardWhereItIs) {
    test::X11TestClient editor(DisplayString(display));
    ASSERT_TRUE(editor.isOpen());
    const Window typing = editor.createWindow("editor", "Editor", "Текстовый редактор");
    editor.focus(typing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inputFocus(display) == typing; }, 10000));

    Window focusWhileOpen = 0;
    std::size_t keysReachingTheEditor = 0;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return openAlert() != nullptr; }, 10000));
        QDialog* alert = openAlert();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
        QTest::qWait(300);  // what the window manager does on a map, it has done by now
        focusWhileOpen = inputFocus(display);
        typeKey(display, XK_b);
        typeKey(display, XK_Return);
        keysReachingTheEditor = editor.waitForKeyEvents(4, std::chrono::seconds(5)).size();
        // The user answers with the mouse: a click on "Позже".
        auto* later = alert->findChild<QPushButton*>("button1");
        const QPoint centre = later->mapToGlobal(later->rect().center());
        XTestFakeMotionEvent(display, -1, centre.x(), centre.y(), CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    });
    Alerts::Alert alert{.messageText = "Доступна новая версия Dravik",
                        .informativeText = "Dravik 1.5.0 (150)",
                        .buttons = {"Открыть страницу загрузки", "Позже"}};
    alert.cancelButton = 1;
    alert.showWithoutActivating = true;
    QTimer giveUp;
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (auto* open = openAlert()) open->done(0);
    });
    giveUp.start(20000);
    const auto response = QtAlerts().runModal(alert);

    EXPECT_EQ(focusWhileOpen, typing) << "the alert took the keyboard";
    EXPECT_EQ(keysReachingTheEditor, 4u) << "b and Return, down and up, reach the editor";
    EXPECT_EQ(response.button, 1u) << "answered by the click, not by the Return typed meanwhile";
}

void runOnXvfb(const std::string& filter) {
    test::runChildOnXvfb(filter, childVariable);
}

TEST(QtAlertsOnX11, AnAlertHandsTheKeyboardBackToItsWindowWhenItCloses) {
    runOnXvfb("QtAlertsOnXcb.DISABLED_ChildHandsTheKeyboardBackToTheWindowTheUserWasIn");
}

TEST(QtAlertsOnX11, AnAlertNobodyAskedForNeverTakesTheKeyboard) {
    runOnXvfb("QtAlertsOnXcb.DISABLED_ChildAnAlertNobodyAskedForLeavesTheKeyboardWhereItIs");
}

}  // namespace
}  // namespace drav::platform
