#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include "platform/fake/FakePlatform.h"
#include "platform/qt/QtMenus.h"
#include "tests/platform/qt/QtTestApplication.h"

namespace drav::platform {
namespace {

// Mended: the HUD's and the tray's menus showed Ctrl+H, Ctrl+, and Ctrl+Q, which did nothing
// while the menu was open.
TEST(QtMenusTest, TheShortcutsAnOpenMenuShowsChooseItsItems) {
    test::ensureQtApplication();
    FakePlatform fake;
    std::vector<std::string> chosen;
    const Menu entries{
        {"Открыть историю", [&] { chosen.push_back("history"); }, "h"},
        MenuEntry::separator(),
        {"Настройки…", [&] { chosen.push_back("settings"); }, ","},
        {"Использовано: 12 ø", {}, "u"},
        {"Выйти", [&] { chosen.push_back("quit"); }, "q"},
    };
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* chosen;  // nullptr: nothing is chosen and the menu stays open
    };
    const Case cases[] = {
        {Qt::Key_H, Qt::ControlModifier, "history"},
        {Qt::Key_Comma, Qt::ControlModifier, "settings"},
        {Qt::Key_Q, Qt::ControlModifier, "quit"},
        {Qt::Key_U, Qt::ControlModifier, nullptr},  // a disabled item
        {Qt::Key_X, Qt::ControlModifier, nullptr},
        {Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        chosen.clear();
        QMenu menu;
        fillMenu(menu, entries);
        fillMenu(menu, entries);  // menus are filled again before each showing
        menu.popup({10, 10});
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        QTest::keyClick(&menu, c.key, c.modifiers);
        fake.queue().runUntilIdle();
        if (c.chosen) {
            EXPECT_EQ(chosen, std::vector<std::string>{c.chosen});
            EXPECT_FALSE(menu.isVisible());
        } else {
            EXPECT_TRUE(chosen.empty());
            EXPECT_TRUE(menu.isVisible());
        }
    }
}

}  // namespace
}  // namespace drav::platform
