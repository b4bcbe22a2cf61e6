/*
 * Sends simulated key and mouse input to Qt windows and checks the LocalEvent values that reach
 * monitors added to QtLocalEvents. Input goes to window handles, so it enters as window-system
 * events instead of being handed straight to a widget. A monitor returns the event to pass it on,
 * or nothing to stop it before later monitors and the widget. The menu test also listens on the
 * fake platform's notification center, where the start and end of menu tracking are announced.
 */
#include "platform/qt/QtLocalEvents.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <bit>

#include "platform/NotificationCenter.h"
#include "platform/fake/FakePlatform.h"
#include "tests/platform/qt/QtTestApplication.h"

namespace drav::platform {
namespace {

class QtLocalEventsTest : public testing::Test {
protected:
    void SetUp() override {
        field.resize(200, 30);
        // Placed away from the screen corner, so window and screen coordinates differ in the mouse
        // test.
        field.move(100, 200);
        field.show();
        field.activateWindow();
        // The tests send input to field.windowHandle(), which needs the native window created and
        // exposed. A failure here skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    }

    test::QtApplicationScope app;  // first: the members below need it
    FakePlatform fake;
    QtLocalEvents events;
    QLineEdit field;
};

// One row of the key table: the Qt key and modifiers to send, then the key code, special key and
// flags expected. An empty specialKey means an ordinary character key.
struct KeyCase {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::uint16_t keyCode;
    std::optional<char32_t> specialKey;
    std::uint64_t flags;
};

TEST_F(QtLocalEventsTest, KeyPressesCarryMacKeyCodesSpecialKeysAndFlags) {
    // Qt's Control, Alt and Meta must arrive as control, option and command. Ctrl+Q, for instance,
    // is expected as code 12 with the control flag and no special key.
    const KeyCase cases[] = {
        {Qt::Key_A, Qt::NoModifier, 0, std::nullopt, 0},
        {Qt::Key_Q, Qt::ControlModifier, 12, std::nullopt, LocalEvent::control},
        {Qt::Key_Tab, Qt::NoModifier, 48, LocalEvent::tab, 0},
        {Qt::Key_Backspace, Qt::NoModifier, 51, LocalEvent::deleteKey, 0},
        {Qt::Key_Delete, Qt::NoModifier, 117, LocalEvent::deleteForward, 0},
        {Qt::Key_F5, Qt::ShiftModifier, 96, 0xF708, LocalEvent::shift},
        {Qt::Key_Left, Qt::AltModifier | Qt::MetaModifier, 123, LocalEvent::leftArrow,
         LocalEvent::option | LocalEvent::command},
    };
    std::vector<LocalEvent> seen;
    auto monitor = events.addMonitor(LocalEvents::Mode::any, [&](const LocalEvent& event) {
        seen.push_back(event);
        return event;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyCode);
        seen.clear();
        QTest::keyPress(field.windowHandle(), c.key, c.modifiers);
        QTest::keyRelease(field.windowHandle(), c.key, c.modifiers);
        // The modifiers go down first, as flag changes; then the key, seen once, no release.
        ASSERT_EQ(seen.size(), 1u + std::popcount(static_cast<unsigned>(c.modifiers.toInt())));
        // The expected count is one key plus one event per modifier bit: A alone gives 1, Shift+F5
        // gives 2, Alt+Meta+Left gives 3. All but the last must be flag changes.
        for (std::size_t i = 0; i + 1 < seen.size(); ++i)
            EXPECT_EQ(seen[i].type, LocalEvent::flagsChanged);
        const LocalEvent& key = seen.back();
        EXPECT_EQ(key.type, LocalEvent::keyDown);
        EXPECT_EQ(key.keyCode, c.keyCode);
        EXPECT_EQ(key.specialKey, c.specialKey);
        EXPECT_EQ(key.modifierFlags, c.flags);
    }
}

TEST_F(QtLocalEventsTest, AMonitorThatAnswersNothingSwallowsTheKey) {
    int later = 0;
    auto swallow = events.addMonitor(LocalEvents::Mode::any,
                                     [](const LocalEvent&) { return std::nullopt; });
    // Added after the swallowing monitor, so its counter shows whether a stopped event still
    // travels down the chain.
    auto after = events.addMonitor(LocalEvents::Mode::any, [&](const LocalEvent& event) {
        ++later;
        return event;
    });
    QTest::keyClick(field.windowHandle(), Qt::Key_X);
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(later, 0) << "monitors after the one that swallowed see nothing";

    // With the first monitor gone, the same key must reach both the later monitor and the field,
    // once each.
    swallow.disconnect();
    QTest::keyClick(field.windowHandle(), Qt::Key_X);
    EXPECT_EQ(field.text(), "x");
    EXPECT_EQ(later, 1);
}

TEST_F(QtLocalEventsTest, MouseReleasesOfBothButtonsCarryTheScreenLocation) {
    std::vector<LocalEvent> seen;
    auto monitor = events.addMonitor(LocalEvents::Mode::any, [&](const LocalEvent& event) {
        seen.push_back(event);
        return event;
    });
    // Each click is a press and a release, so these three clicks produce six mouse events, of
    // which two are expected.
    QTest::mouseClick(field.windowHandle(), Qt::LeftButton, {}, QPoint(10, 5));
    QTest::mouseClick(field.windowHandle(), Qt::RightButton, {}, QPoint(20, 6));
    QTest::mouseClick(field.windowHandle(), Qt::MiddleButton, {}, QPoint(20, 6));
    ASSERT_EQ(seen.size(), 2u) << "presses and the middle button are not reported";
    // Asked from Qt instead of assuming the position set earlier. With the field at (100, 200), a
    // click at (10, 5) is expected at (110, 205).
    const QPoint origin = field.mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(seen[0].type, LocalEvent::leftMouseUp);
    EXPECT_EQ(seen[0].location, (LocalEvent::Point{origin.x() + 10.0, origin.y() + 5.0}));
    EXPECT_EQ(seen[1].type, LocalEvent::rightMouseUp);
    EXPECT_EQ(seen[1].location, (LocalEvent::Point{origin.x() + 20.0, origin.y() + 6.0}));
}

TEST_F(QtLocalEventsTest, MenusPostTheTrackingNotificationsAndWakeMenuTrackingMonitors) {
    std::vector<std::string> posted;
    // Both observers append to one list, so the final comparison checks order and count as well as
    // names.
    auto begin = fake.notificationCenter().addObserver(
        menuDidBeginTrackingNotification,
        [&](const NotificationCenter::Notification& n) { posted.push_back(n.name); });
    auto end = fake.notificationCenter().addObserver(
        menuDidEndTrackingNotification,
        [&](const NotificationCenter::Notification& n) { posted.push_back(n.name); });
    int tracked = 0;
    auto monitor = events.addMonitor(LocalEvents::Mode::menuTracking, [&](const LocalEvent& e) {
        ++tracked;
        return e;
    });

    // Sent while no menu is open, to show that a menuTracking monitor stays idle during ordinary
    // typing.
    QTest::keyClick(field.windowHandle(), Qt::Key_B);
    EXPECT_EQ(tracked, 0) << "no menu is open";

    QMenu menu;
    menu.addAction("Главная");
    menu.popup(QPoint(50, 50));
    // The menu's window must be exposed before a key can be sent to its handle.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::keyClick(menu.windowHandle(), Qt::Key_Down);
    EXPECT_EQ(tracked, 1);
    menu.hide();
    // Hiding the menu ends tracking, so this key must leave the count at 1.
    QTest::keyClick(field.windowHandle(), Qt::Key_B);
    EXPECT_EQ(tracked, 1);
    EXPECT_EQ(posted, (std::vector<std::string>{menuDidBeginTrackingNotification,
                                                menuDidEndTrackingNotification}));
}

}  // namespace
}  // namespace drav::platform
