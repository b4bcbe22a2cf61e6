#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <chrono>
#include <thread>

#include "platform/fake/FakePlatform.h"
#include "platform/qt/QtLocalEvents.h"
#include "platform/x11/X11HotKeyCenter.h"
#include "platform/x11/X11Session.h"
#include "shortcuts/Handlers.h"
#include "shortcuts/recorder/RecorderControl.h"
#include "tests/platform/x11/X11TestClient.h"
#include "tests/shortcuts/recorder/xvfb/XvfbApplication.h"
// Xlib last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status

namespace drav::GlobalShortcuts {
namespace {

using Strings = std::vector<std::string>;

// X key codes of the server's evdev keymap.
constexpr int leftControl = 37;
constexpr int leftAlt = 64;
constexpr int keyR = 27;
constexpr int keyT = 28;

// The recorder in a real window on a real X server: the user's mouse and keyboard are XTest
// events from another client, our windows' input goes through the program's own event filter,
// the hot keys are real grabs.
class RecorderOnX11 : public testing::Test {
protected:
    void SetUp() override {
        if (!test::xvfbServer) DRAV_TIER_UNAVAILABLE("Xvfb is not installed");
        session =
            std::make_shared<platform::X11Session>(fake.queue(), test::xvfbServer->displayName());
        ASSERT_TRUE(session->isAvailable());
        fake.platform().hotKeyCenter = std::make_shared<platform::X11HotKeyCenter>(session);
        fake.platform().localEvents = std::make_shared<platform::QtLocalEvents>();
        typist = XOpenDisplay(test::xvfbServer->displayName().c_str());
        ASSERT_NE(typist, nullptr);

        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(new QLineEdit);
        recorder = new RecorderControl(name);
        layout->addWidget(recorder);
        window->move(40, 40);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The activation's turn is over: a click may focus the recorder now.
        fake.queue().runUntilIdle();
    }

    void TearDown() override {
        window.reset();
        if (typist) XCloseDisplay(typist);
        // Our grabs go while the server still runs.
        fake.platform().hotKeyCenter.reset();
    }

    // Runs Qt's events and our main queue until `done` or the limit.
    bool waitUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            fake.queue().runUntilIdle();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void clickRecorder() {
        const QPoint at = recorder->mapToGlobal(recorder->rect().center());
        XTestFakeMotionEvent(typist, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(typist, 1, True, CurrentTime);
        XTestFakeButtonEvent(typist, 1, False, CurrentTime);
        XSync(typist, False);
    }

    // Presses (positive) and releases (negative) of X key codes.
    void type(std::initializer_list<int> keys) {
        for (const int key : keys)
            XTestFakeKeyEvent(typist, static_cast<unsigned>(std::abs(key)), key > 0, CurrentTime);
        XSync(typist, False);
    }

    platform::FakePlatform fake;
    const Name& name = tessikRecordAlternative();
    std::shared_ptr<platform::X11Session> session;
    Display* typist = nullptr;
    std::unique_ptr<QWidget> window;
    RecorderControl* recorder = nullptr;
};

TEST_F(RecorderOnX11, ARecordedCombinationFiresWhileAnotherWindowHasTheFocus) {
    Strings log;
    onKeyDown(name, [&] { log.push_back("down"); });
    onKeyUp(name, [&] { log.push_back("up"); });

    clickRecorder();
    ASSERT_TRUE(waitUntil([&] { return recorder->isRecording(); }));
    type({leftControl, leftAlt, keyR, -keyR, -leftAlt, -leftControl});
    ASSERT_TRUE(waitUntil([&] { return getShortcut(name).has_value(); }));
    EXPECT_EQ(getShortcut(name), Shortcut(Key::letterR.rawValue,
                                          CarbonModifier::controlKey | CarbonModifier::optionKey));
    EXPECT_EQ(recorder->text().toStdString(), "\u2303\u2325R");
    EXPECT_TRUE(waitUntil([&] { return !recorder->isRecording(); }));
    EXPECT_TRUE(log.empty()) << "the recording press itself fires nothing";

    test::X11TestClient other(test::xvfbServer->displayName());
    ASSERT_TRUE(other.isOpen());
    other.focus(other.createWindow("editor", "Editor", "Другое окно"));
    type({leftControl, leftAlt, keyR, -keyR, -leftAlt, -leftControl});
    EXPECT_TRUE(waitUntil([&] { return log.size() >= 2; }));
    EXPECT_EQ(log, (Strings{"down", "up"}));
}

// A client holding the whole combination would get the press itself, so it never reaches the
// recorder; one holding it only with Num Lock on lets the plain press through, and our grab, which
// needs every lock variant, would fail.
TEST_F(RecorderOnX11, ACombinationAnotherClientHoldsIsRefusedWithTheSystemAlert) {
    test::X11TestClient holder(test::xvfbServer->displayName());
    ASSERT_TRUE(holder.isOpen());
    XGrabKey(holder.display(), keyT, ControlMask | Mod1Mask | Mod2Mask, holder.root(), True,
             GrabModeAsync, GrabModeAsync);
    XSync(holder.display(), False);

    fake.alerts().answerWith("ОК");
    clickRecorder();
    ASSERT_TRUE(waitUntil([&] { return recorder->isRecording(); }));
    type({leftControl, leftAlt, keyT, -keyT, -leftAlt, -leftControl});
    ASSERT_TRUE(waitUntil([&] { return !fake.alerts().shown().empty(); }));
    EXPECT_EQ(fake.alerts().shown()[0].messageText, "Это сочетание занято системой.");
    EXPECT_EQ(getShortcut(name), std::nullopt);
}

}  // namespace
}  // namespace drav::GlobalShortcuts
