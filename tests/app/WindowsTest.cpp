#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include "app/Appearance.h"
#include "app/MainWindowController.h"
#include "app/TaskbarPresence.h"
#include "app/WelcomeWindowController.h"
#include "core/AppState.h"
#include "platform/qt/QtMenus.h"
#include "platform/qt/QtStatusItem.h"
#include "tests/app/AppTestSupport.h"

namespace drav {
namespace {

using WindowsTest = test::AppDelegateFixture;

TEST_F(WindowsTest, TheMainWindowIsMadeOnceCentredOnceAndOnlyHiddenOnClose) {
    applyDarkAppearance(*qApp);
    auto appState = std::make_shared<AppState>();
    TaskbarPresence presence;
    MainWindowController controller(appState, nullptr, presence, {});
    EXPECT_EQ(controller.window(), nullptr);
    controller.show();
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Dravik");
    EXPECT_EQ(window->size(), QSize(1240, 820));
    EXPECT_EQ(window->minimumSize(), QSize(1100, 700));
    const QPoint offCentre = window->geometry().center() -
                             QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 4) << "centred, give or take the frame's rounding";
    EXPECT_EQ(QApplication::style()->name(), "fusion");
    EXPECT_LT(window->palette().color(QPalette::Window).lightness(), 40) << "dark";
    test::saveScreenshot(*window, "main-window");

    window->resize(900, 500);
    EXPECT_EQ(window->size(), QSize(1100, 700)) << "never smaller than the minimum";
    window->move(10, 20);
    window->close();
    EXPECT_FALSE(window->isVisible());
    controller.show();
    EXPECT_EQ(controller.window(), window) << "the same window";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), QPoint(10, 20)) << "centred on the first show only";
}

TEST_F(WindowsTest, WithoutTheAppStateNoWindowIsMade) {
    TaskbarPresence presence;
    MainWindowController controller(std::weak_ptr<AppState>(), nullptr, presence, {});
    controller.show();
    EXPECT_EQ(controller.window(), nullptr);
}

TEST_F(WindowsTest, TheWelcomeWindowIsMadeOnceAndReused) {
    auto appState = std::make_shared<AppState>();
    TaskbarPresence presence;
    WelcomeWindowController controller(appState, presence, {});
    controller.show();
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    window->close();
    controller.show();
    EXPECT_EQ(controller.window(), window);
    EXPECT_TRUE(window->isVisible());
    test::saveScreenshot(*window, "welcome-window-empty");
}

TEST_F(WindowsTest, MenusAndTrayIconsAsTheyAreDrawn) {
    applyDarkAppearance(*qApp);
    launch();
    delegate->appState()->settings();
    QMenu appMenu;
    platform::fillMenu(appMenu, delegate->appMenu());
    appMenu.adjustSize();
    EXPECT_FALSE(appMenu.actions()[0]->isEnabled()) << "the usage header";
    EXPECT_EQ(appMenu.actions()[3]->shortcut().toString(), "Ctrl+H");
    test::saveScreenshot(appMenu, "hud-app-menu");

    QMenu statusMenu;
    platform::fillMenu(statusMenu, statusItem->menu());
    statusMenu.adjustSize();
    EXPECT_EQ(statusMenu.actions().last()->shortcut().toString(), "Ctrl+Q");
    test::saveScreenshot(statusMenu, "status-menu");

    using Icon = platform::StatusItem::Icon;
    QWidget strip;
    strip.resize(4 * 56, 56);
    strip.setAutoFillBackground(true);
    QPalette panel;
    panel.setColor(QPalette::Window, QColor(40, 40, 48));
    strip.setPalette(panel);
    QPixmap picture = strip.grab();
    QPainter painter(&picture);
    int x = 4;
    for (const Icon icon : {Icon::trayIcon, Icon::recording, Icon::processing, Icon::error}) {
        const QPixmap drawn = platform::QtStatusItem::drawIcon(icon, 48).pixmap(48, 48);
        EXPECT_FALSE(drawn.toImage().isNull());
        painter.drawPixmap(x, 4, drawn);
        x += 56;
    }
    painter.end();
    const auto file = std::filesystem::current_path() / "screenshots" / "tray-icons.png";
    std::filesystem::create_directories(file.parent_path());
    picture.save(QString::fromStdString(file.string()));
}

}  // namespace
}  // namespace drav
