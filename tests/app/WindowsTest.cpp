#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QWidget>
#include <cmath>

#include "account/AccountStore.h"
#include "account/YandexSignIn.h"
#include "app/MainWindowController.h"
#include "app/TaskbarPresence.h"
#include "app/WelcomeWindowController.h"
#include "app/WindowPlacement.h"
#include "base/Url.h"
#include "core/AppState.h"
#include "history/HistoryStore.h"
#include "hud/Appearance.h"
#include "hud/HudPanel.h"
#include "hud/ThemeStyle.h"
#include "platform/WebAuthSession.h"
#include "platform/qt/QtMenus.h"
#include "platform/qt/QtStatusItem.h"
#include "tests/app/AppTestSupport.h"
#include "tests/history/HistoryTestSupport.h"
#include "ui/main/DetailCard.h"
#include "ui/main/HistoryListView.h"
#include "ui/main/HomeSection.h"
#include "ui/main/MainViewWidget.h"
#include "ui/main/SectionContent.h"
#include "ui/panes/SettingsInnerPane.h"

namespace drav {
namespace {

using WindowsTest = test::AppDelegateFixture;
using Icon = platform::StatusItem::Icon;

const Icon allIcons[] = {Icon::trayIcon, Icon::recording, Icon::processing, Icon::error};
const QColor darkPanel(40, 40, 48);
const QColor lightPanel(236, 236, 240);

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
    // As much of 1240×820 and 1100×700 as the test screen has room for, above the HUD.
    const auto placement = placeWindow(
        windowRoom(QGuiApplication::primaryScreen()->availableGeometry(), hudBandHeight()),
        QSize(1240, 820), QSize(1100, 700));
    EXPECT_EQ(window->size(), placement.frame.size());
    EXPECT_EQ(window->minimumSize(), placement.minimum);
    const QPoint offCentre = window->geometry().center() - placement.frame.center();
    EXPECT_LE(offCentre.manhattanLength(), 4) << "centred, give or take the frame's rounding";
    EXPECT_NE(dynamic_cast<ThemeStyle*>(QApplication::style()), nullptr);
    EXPECT_LT(window->palette().color(QPalette::Window).lightness(), 40) << "dark";
    // Laid out as the user first sees it, not halfway through the first show.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    test::saveScreenshot(*window, "main-window");

    window->resize(placement.minimum - QSize(100, 100));
    EXPECT_EQ(window->size(), placement.minimum) << "never smaller than the minimum";
    window->move(10, 20);
    window->close();
    EXPECT_FALSE(window->isVisible());
    controller.show();
    EXPECT_EQ(controller.window(), window) << "the same window";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), QPoint(10, 20)) << "centred on the first show only";
}

TEST_F(WindowsTest, EveryPaneScrollsAndTheSettingsCanBeReadToTheEnd) {
    applyDarkAppearance(*qApp);
    launch();
    delegate->showAppMenu();
    const auto& menu = menus->shown().back();
    const auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            fake.queue().runUntilIdle();
        }
    };
    // A menu choice shows the section at once, with no fade.
    ASSERT_TRUE(platform::FakeStatusItem::chooseIn(menu, "Настройки"));
    settle();
    QWidget* window = delegate->mainWindow()->window();
    ASSERT_NE(window, nullptr);
    // The window's own size, whatever room the test screen has.
    window->resize(1240, 820);
    settle();
    auto* view = test::mainViewOf(*window);
    ASSERT_NE(view, nullptr);
    SectionContent* content = view->content();
    EXPECT_EQ(content->shown(), MainSection::settings);
    EXPECT_FALSE(content->isFading());
    // Mended: a window first opened onto a section showed an empty pane there.
    EXPECT_NE(dynamic_cast<SettingsInnerPane*>(content->currentPane()), nullptr);

    const std::pair<MainSection, const char*> panes[] = {{MainSection::insights, "insights"},
                                                         {MainSection::account, "account"},
                                                         {MainSection::settings, "settings"}};
    for (const auto& [section, name] : panes) {
        SCOPED_TRACE(name);
        delegate->appState()->setMainSection(section);
        settle();
        QScrollArea* scroll = content->currentScrollArea();
        ASSERT_NE(scroll, nullptr);
        QWidget* pane = content->currentPane();
        ASSERT_EQ(scroll->widget(), pane);
        EXPECT_EQ(pane->width(), scroll->viewport()->width()) << "the pane fills the width";
        // Its column keeps to its greatest width, centred in what the pane is given.
        QWidget* column = nullptr;
        for (auto* child : pane->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->maximumWidth() < QWIDGETSIZE_MAX) column = child;
        }
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->width(), std::min(column->maximumWidth(), pane->width()));
        EXPECT_NEAR(column->geometry().center().x(), pane->width() / 2, 1);
    }

    // The settings are taller than the window: the scroll area reaches their last card.
    QScrollArea* scroll = content->currentScrollArea();
    QWidget* pane = content->currentPane();
    EXPECT_GT(pane->height(), scroll->viewport()->height());
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    QWidget* last = nullptr;
    for (auto* column : pane->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        for (auto* card : column->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (card->isVisible() && (!last || card->y() > last->y())) last = card;
        }
    }
    ASSERT_NE(last, nullptr);
    EXPECT_GT(last->mapTo(pane, QPoint(0, last->height())).y(), scroll->viewport()->height());
    scroll->ensureWidgetVisible(last, 0, 0);
    settle();
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    const QRect shown(last->mapTo(scroll->viewport(), QPoint()), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << "the last card in full";
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settle();
    test::saveScreenshot(*window, "main-window-settings-end");
}

// Qt shows a bar for the range it had before the layout and hides it only on a later turn, so the
// window's first frame (and this grab) had a bar over an empty list and over the intro.
TEST_F(WindowsTest, TheHistoryHasAScrollBarOnlyWhenItsRowsOverflowFromTheFirstFrameOn) {
    applyDarkAppearance(*qApp);
    struct Case {
        int entries;
        bool bar;
        const char* screenshot;
    };
    for (const auto& c : {Case{0, false, "main-window-empty"}, Case{3, false, "main-window-short"},
                          Case{40, true, "main-window-long"}}) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries");
        auto appState = std::make_shared<AppState>();
        std::vector<HistoryEntry> entries;
        for (int i = 0; i < c.entries; ++i) {
            entries.push_back(
                test::makeEntry("Запись " + std::to_string(i),
                                std::chrono::system_clock::now() - std::chrono::minutes(20 * i)));
        }
        appState->history()->entries = entries;
        TaskbarPresence presence;
        MainWindowController controller(appState, nullptr, presence, {});
        controller.show();
        auto* view = test::mainViewOf(*controller.window());
        ASSERT_NE(view, nullptr);
        const QScrollBar* bar = view->home()->history()->verticalScrollBar();
        const auto* intro = view->home()->detail()->findChild<QScrollArea*>();
        ASSERT_NE(intro, nullptr);
        EXPECT_EQ(bar->isVisible(), c.bar) << "as the window first shows";
        EXPECT_FALSE(intro->verticalScrollBar()->isVisible()) << "the intro fits";
        test::saveScreenshot(*controller.window(), c.screenshot);
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        EXPECT_EQ(bar->isVisible(), c.bar) << "and later";
        EXPECT_FALSE(intro->verticalScrollBar()->isVisible());
    }
}

// A pane's scroll area shows a bar from the moment it appears exactly when its pane is taller than
// the view, as the history does.
TEST_F(WindowsTest, APaneHasAScrollBarOnlyWhenItOverflowsFromTheFirstFrameOn) {
    applyDarkAppearance(*qApp);
    launch();
    delegate->showMainWindow();
    const auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            fake.queue().runUntilIdle();
        }
    };
    settle();
    QWidget* window = delegate->mainWindow()->window();
    ASSERT_NE(window, nullptr);
    auto* view = test::mainViewOf(*window);
    ASSERT_NE(view, nullptr);
    SectionContent* content = view->content();
    const std::pair<MainSection, const char*> panes[] = {{MainSection::insights, "insights"},
                                                         {MainSection::account, "account"},
                                                         {MainSection::settings, "settings"}};
    int barred = 0;
    int fitting = 0;
    for (const auto& [section, name] : panes) {
        SCOPED_TRACE(name);
        // What the window does on its next turn, done here to look before any later turn.
        delegate->appState()->setMainSection(section);
        content->show(section, false);
        QScrollArea* scroll = content->currentScrollArea();
        ASSERT_NE(scroll, nullptr);
        const bool first = scroll->verticalScrollBar()->isVisible();
        test::saveScreenshot(*window, (std::string("main-window-first-frame-") + name).c_str());
        settle();
        const bool overflows = content->currentPane()->height() > scroll->viewport()->height();
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), overflows) << "settled";
        EXPECT_EQ(first, overflows) << "as the pane first shows";
        (overflows ? barred : fitting)++;
        delegate->appState()->setMainSection(MainSection::home);
        settle();
    }
    EXPECT_GT(barred, 0) << "the settings overflow";
    EXPECT_GT(fitting, 0);
}

// Mended: leaving the account section dropped a Yandex sign-in still waiting for the browser.
TEST_F(WindowsTest, AYandexSignInOutlivesTheAccountSection) {
    server.setReply("/api/oauth/yandex/exchange",
                    {200, std::string(R"({"access_token":"ya-token","user":)") +
                              test::AccountTestServer::userJson + "}"});
    launch();
    auto& sessions = fake.webAuthSessions();
    const auto& app = *delegate->appState();
    auto show = [&](MainSection section) {
        delegate->open(section);
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            fake.queue().runUntilIdle();
        }
    };
    auto window = [&] { return delegate->mainWindow()->window(); };
    // Starts the flow from the form on show, then leaves for the settings: the form goes.
    auto startThenLeave = [&] {
        show(MainSection::account);
        auto* tile = window()->findChild<QAbstractButton*>("yandexTile");
        ASSERT_NE(tile, nullptr);
        QTest::mouseClick(tile, Qt::LeftButton);
        ASSERT_TRUE(sessions.last() && sessions.last()->started && !sessions.last()->ended);
        show(MainSection::settings);
        ASSERT_EQ(window()->findChild<QAbstractButton*>("yandexTile"), nullptr);
    };

    // A browser that fails meanwhile: the form shown next says so.
    startThenLeave();
    sessions.fail(std::make_exception_ptr(
        platform::WebAuthSessionError(platform::WebAuthSessionError::Code::browserUnavailable)));
    ASSERT_TRUE(fake.queue().runUntil([&] { return !app.account()->yandexSignIn().inFlight(); }));
    show(MainSection::account);
    auto* error = window()->findChild<QLabel*>("errorText");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisibleTo(window()));
    EXPECT_EQ(error->text(), "Yandex: Не удалось открыть браузер");

    // The user finishes in the browser while away: signed in.
    startThenLeave();
    const auto state = *platform::queryItems(sessions.last()->url).back().value;
    ASSERT_TRUE(sessions.callBack("dravik://oauth/yandex?code=abc&state=" + state));
    ASSERT_TRUE(fake.queue().runUntil([&] { return app.account()->isSignedIn(); }));
    show(MainSection::account);
    EXPECT_EQ(window()->findChild<QAbstractButton*>("yandexTile"), nullptr) << "no sign-in form";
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

    // Every icon on a dark and on a light panel, as trays show them.
    QImage picture(4 * 56, 2 * 56, QImage::Format_RGB32);
    picture.fill(darkPanel);
    QPainter painter(&picture);
    painter.fillRect(0, 56, picture.width(), 56, lightPanel);
    int x = 4;
    for (const Icon icon : allIcons) {
        const QPixmap drawn = platform::QtStatusItem::drawIcon(icon, 48).pixmap(48, 48);
        EXPECT_FALSE(drawn.toImage().isNull());
        painter.drawPixmap(x, 4, drawn);
        painter.drawPixmap(x, 60, drawn);
        x += 56;
    }
    painter.end();
    const auto file = test::screenshotFolder() / "tray-icons.png";
    picture.save(QString::fromStdString(file.string()));
}

// How far apart two opaque colours lie, as straight distance in RGB (0 to 441).
double distance(QColor a, QColor b) {
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

// Mended: the processing and error icons were drawn light only, and faded into light panels.
TEST(TrayIcons, EveryIconStandsOutOnLightAndDarkPanels) {
    const QColor panels[] = {darkPanel, lightPanel, Qt::white, Qt::black};
    for (const Icon icon : allIcons) {
        for (const QColor& panel : panels) {
            for (const int side : {16, 22, 32}) {
                SCOPED_TRACE(testing::Message() << "icon " << static_cast<int>(icon) << " on "
                                                << panel.name().toStdString() << " at " << side);
                QImage shown(side, side, QImage::Format_RGB32);
                shown.fill(panel);
                QPainter painter(&shown);
                painter.drawPixmap(0, 0, platform::QtStatusItem::drawIcon(icon, side).pixmap(side));
                painter.end();
                int distinct = 0;
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x)
                        distinct += distance(shown.pixelColor(x, y), panel) >= 100;
                // An eighth of the square stands well apart from the panel (a light glyph lies
                // about 2 from a light panel, the coral disc about 150).
                EXPECT_GE(distinct, side * side / 8);
            }
        }
    }
}

}  // namespace
}  // namespace drav
