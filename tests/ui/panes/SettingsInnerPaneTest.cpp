/*
 * Runs the whole settings pane against a fake platform and a local analytics server, checking what
 * a user action writes to the stores and how the pane then looks. Data goes round in a circle: a
 * click or keystroke writes a setting, the change is queued, and the pane redraws itself from the
 * store on a later turn. Tests therefore call settle() between an action and a check of the pane's
 * look. The fixture makes the server, environment, platform and application state in that order,
 * and each test builds the pane last.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>

#include "PaneScreenshot.h"
#include "account/AnalyticsService.h"
#include "base/Json.h"
#include "core/AppState.h"
#include "core/SettingsStore.h"
#include "hud/Theme.h"
#include "platform/NotificationCenter.h"
#include "platform/fake/FakeInputRoutes.h"
#include "platform/fake/FakePlatform.h"
#include "shortcuts/Name.h"
#include "tests/support/Eventually.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "ui/panes/LocalModelSection.h"
#include "ui/panes/LoginFormPieces.h"
#include "ui/panes/SettingsInnerPane.h"

namespace drav {
namespace {

using Value = platform::UserDefaults::Value;

class SettingsInnerPaneTest : public testing::Test {
protected:
    // May be called again within a test: the new pane is made first and then replaces the old one.
    // Showing it lets focus and layout work as they do for a user.
    void build(QString telegram = "drav_help") {
        pane = std::make_unique<SettingsInnerPane>(*appState, telegram);
        pane->setAutoFillBackground(true);
        QPalette palette = pane->palette();
        palette.setColor(QPalette::Window, themeBackground());
        pane->setPalette(palette);
        pane->resize(900, 1600);
        pane->show();
    }
    // The pane reads the stores on the turn after a change.
    void settle() {
        // The order matters: the queue delivers the store changes to the pane first, and the event
        // loop then handles the Qt events those updates have posted.
        platform.queue().runUntilIdle();
        QApplication::processEvents();
    }
    template <class T>
    T* named(const char* name) {
        // A miss is recorded as a failure under the given name but does not stop the test, so a
        // test that expects a widget to be absent calls findChild itself.
        auto* found = pane->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QAbstractButton* buttonTitled(const QString& title) {
        for (auto* button : pane->findChildren<QAbstractButton*>())
            if (button->text() == title) return button;
        ADD_FAILURE() << title.toStdString();
        return nullptr;
    }
    static constexpr const char* occupiedHint =
        "Если поле не сохраняется — комбинация занята системой. Попробуй другую (например "
        "⌥Space, ⌃⇧M).";
    static constexpr const char* gestureText =
        "Зажми — пишется пока удерживаешь. Двойной короткий клик — запись остаётся включённой до "
        "следующего клика.";
    // False means either that no label has this text or that the first one found is hidden.
    // Visibility is judged relative to the pane, so it does not matter whether the pane itself is
    // on screen.
    bool labelShown(const QString& text) {
        for (auto* label : pane->findChildren<QLabel*>())
            if (label->text() == text) return label->isVisibleTo(pane.get());
        return false;
    }
    SettingsStore& settings() { return *appState->settings(); }

    // Before the platform, so the client's kept connections are closed when the server stops.
    test::LoopbackServer analytics{[](httplib::Server& s) {
        s.Post("/api/analytics/event", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{}", "application/json");
        });
    }};
    // Needs the address of the running server, and is set before the application state is made so
    // that nothing there can start with another host.
    test::ScopedEnvironment webHost{"DRAV_WEB_HOST", analytics.origin()};
    platform::FakePlatform platform;
    std::unique_ptr<AppState> appState = std::make_unique<AppState>();
    // Built on a reference to the application state, so it is declared last and destroyed first.
    std::unique_ptr<SettingsInnerPane> pane;
};

TEST_F(SettingsInnerPaneTest, AFreshInstallShowsFastTheMakersServerAndNoKeyFields) {
    build();
    // The tile name is turned into a std::string so that the comparison is by text; two char
    // pointers would be compared by address.
    for (const char* tile : {"Быстрая", "Эконом", "Точная", "Локально"})
        EXPECT_EQ(buttonTitled(tile)->isChecked(), tile == std::string("Быстрая")) << tile;
    EXPECT_TRUE(buttonTitled("Через наш сервер")->isChecked());
    EXPECT_FALSE(buttonTitled("Свой ключ")->isChecked());
    // The key fields exist but are hidden, since named() would fail on a missing one. The local
    // model section further down is not created at all.
    EXPECT_FALSE(named<QLineEdit>("apiKeyField")->isVisibleTo(pane.get()));
    EXPECT_FALSE(named<QLineEdit>("customModelField")->isVisibleTo(pane.get()));
    EXPECT_TRUE(buttonTitled("Спрашивать")->isChecked());
    EXPECT_TRUE(buttonTitled("FN (по умолчанию)")->isChecked());
    // The pickers' and switches' names are read out, though the picker's is not shown.
    EXPECT_EQ(buttonTitled("FN (по умолчанию)")->parentWidget()->accessibleName(), "Клавиша");
    EXPECT_FALSE(labelShown("Клавиша"));
    EXPECT_EQ(named<QCheckBox>("dockSwitch")->accessibleName(), "Показывать в списке окон");
    EXPECT_EQ(named<QCheckBox>("loginSwitch")->accessibleName(), "Запускать при входе в систему");
    EXPECT_TRUE(labelShown("активна"));
    EXPECT_FALSE(labelShown("Шорткат"));
    EXPECT_EQ(pane->localModelSection(), nullptr);
    EXPECT_TRUE(test::savePaneScreenshot(*pane, "settings-fresh"));
}

TEST_F(SettingsInnerPaneTest, HotkeyModeWritesPostsAndKeepsTheShortcut) {
    build();
    int posted = 0;
    auto observer = platform.notificationCenter().addObserver("TessikHotkeyModeChanged",
                                                              [&](const auto&) { ++posted; });
    // Stored before any switching, so that the last line of the test can show that going to the
    // custom mode and back leaves the recorded shortcut in place.
    GlobalShortcuts::setShortcut(GlobalShortcuts::Shortcut(46, 256 | 2048),
                                 GlobalShortcuts::tessikRecordAlternative());

    buttonTitled("Своя комбинация")->click();
    settle();
    EXPECT_EQ(platform.userDefaults().object("use_fn_hotkey"), Value{false});
    // One click must post exactly once, and the way back once more, so a pane that also posted
    // when it redraws from the store would be caught.
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(labelShown("Шорткат"));
    EXPECT_TRUE(labelShown(occupiedHint));
    EXPECT_FALSE(labelShown("активна"));
    EXPECT_TRUE(labelShown(gestureText));

    buttonTitled("FN (по умолчанию)")->click();
    settle();
    EXPECT_EQ(platform.userDefaults().object("use_fn_hotkey"), Value{true});
    EXPECT_EQ(posted, 2);
    EXPECT_TRUE(labelShown("активна"));
    EXPECT_FALSE(labelShown("Шорткат"));
    EXPECT_FALSE(labelShown(occupiedHint));
    EXPECT_TRUE(labelShown(gestureText));
    EXPECT_TRUE(GlobalShortcuts::getShortcut(GlobalShortcuts::tessikRecordAlternative()));
}

TEST_F(SettingsInnerPaneTest, TypingTheKeyWritesEveryKeystrokeUntrimmedAndKeepsFocusAndCursor) {
    build();
    buttonTitled("Свой ключ")->click();
    settle();
    EXPECT_EQ(platform.userDefaults().object("use_embedded_key"), Value{false});
    auto* field = named<QLineEdit>("apiKeyField");
    ASSERT_TRUE(field->isVisibleTo(pane.get()));
    // The field can only hold the keyboard focus checked below while its window is the active one.
    pane->activateWindow();
    field->setFocus();
    // The spaces at both ends are there to show that the store gets the text exactly as typed.
    const QString typed = " sk-or-v1-ab ";
    for (int i = 0; i < typed.size(); ++i) {
        QTest::keyClick(field, typed[i].toLatin1());
        // Settling after each key lets the store's change come back to the field while the user is
        // still typing, which is when focus or cursor could be lost.
        settle();
        const auto expected = typed.left(i + 1).toStdString();
        EXPECT_EQ(platform.userDefaults().object("openrouter_api_key"), Value{expected});
        EXPECT_EQ(field->cursorPosition(), i + 1);
        EXPECT_TRUE(field->hasFocus());
    }
    // A cursor moved back stays where the user put it while the store catches up.
    field->setCursorPosition(3);
    QTest::keyClick(field, 'x');
    settle();
    EXPECT_EQ(settings().apiKey().get(), " skx-or-v1-ab ");
    EXPECT_EQ(field->cursorPosition(), 4);

    auto* model = named<QLineEdit>("customModelField");
    model->setFocus();
    QTest::keyClicks(model, "a/b");
    settle();
    EXPECT_EQ(platform.userDefaults().object("custom_model_id"), Value{std::string("a/b")});
    // Three backspaces remove the three characters of "a/b". The store must then hold an empty
    // string, not keep the last letter or drop the value.
    for (int i = 0; i < 3; ++i) QTest::keyClick(model, Qt::Key_Backspace);
    settle();
    EXPECT_EQ(platform.userDefaults().object("custom_model_id"), Value{std::string()});
    EXPECT_TRUE(test::savePaneScreenshot(*pane, "settings-own-key"));

    // Set elsewhere: the field follows.
    settings().setApiKey("from-onboarding");
    settle();
    EXPECT_EQ(field->text(), "from-onboarding");
}

// The colour at the middle of the upper half of a tile's selection mark (top right corner).
QColor selectionMarkColour(QAbstractButton* tile) {
    const QImage image = tile->grab().toImage();
    // The grabbed image is in device pixels while the tile is measured in logical ones. For a tile
    // 200 wide on a screen with a ratio of 2, the point (180, 22) becomes the pixel (360, 44).
    const double scale = image.width() / static_cast<double>(tile->width());
    const QPointF point(tile->width() - 12 - 8, 12 + 6 + 4);
    return image.pixelColor((point * scale).toPoint());
}

TEST_F(SettingsInnerPaneTest, TheLocalTileBringsTheModelSectionAndAnotherTakesItAway) {
    build();
    auto* local = buttonTitled("Локально");
    auto* fast = buttonTitled("Быстрая");
    // Taken before the click and compared at the end, so the colour check cannot pass on a tile
    // that is coral at this point anyway.
    const QColor unmarked = selectionMarkColour(local);
    local->click();
    EXPECT_FALSE(local->isChecked());  // the look follows the store, on the next turn
    settle();
    EXPECT_EQ(platform.userDefaults().object("pipeline_preset"), Value{std::string("local")});
    ASSERT_NE(pane->localModelSection(), nullptr);
    EXPECT_TRUE(local->isChecked());
    EXPECT_FALSE(fast->isChecked());
    // The mark is the filled coral circle now.
    EXPECT_EQ(selectionMarkColour(local).rgb(), themeCoral().rgb());
    EXPECT_NE(unmarked.rgb(), themeCoral().rgb());
    // A checkable button could switch itself off on a second click; the mark has to stay because
    // the stored preset is still local.
    local->click();  // a re-tap writes again and keeps the mark
    settle();
    EXPECT_NE(pane->localModelSection(), nullptr);
    EXPECT_TRUE(local->isChecked());
    fast->click();
    settle();
    EXPECT_EQ(platform.userDefaults().object("pipeline_preset"), Value{std::string("fast")});
    // The section is removed from the pane and not just hidden, so a pointer to it must not be
    // kept across a change of preset.
    EXPECT_EQ(pane->localModelSection(), nullptr);
    EXPECT_TRUE(fast->isChecked());
    EXPECT_FALSE(local->isChecked());
}

TEST_F(SettingsInnerPaneTest, ANarrowLocalTileWrapsItsFootnoteInsteadOfCuttingIt) {
    build();
    pane->resize(560, 1600);
    ASSERT_TRUE(test::savePaneScreenshot(*pane, "settings-narrow"));
    auto* local = buttonTitled("Локально");
    auto* precise = buttonTitled("Точная");
    // The footnote alone adds its spacing and at least two lines to the local tile.
    const int line = QFontMetrics(loginPieces::paneFont(9)).height();
    // The precise tile has no footnote and serves as the baseline. With a line height of 12 the
    // local tile must be at least 6 + 24 = 30 taller; a footnote cut to one line would add only
    // 18.
    EXPECT_GE(local->height() - precise->height(), 6 + 2 * line);
}

TEST_F(SettingsInnerPaneTest, AFailedAutostartShowsItsReasonUnderTheSwitchUntilItWorksMended) {
    build();
    auto* login = named<QCheckBox>("loginSwitch");
    EXPECT_TRUE(login->isChecked());
    // Set while the switch is still on, so the next attempt to register is the one that fails.
    platform.loginItem().setFailure(std::make_exception_ptr(platform::LoginItemError(
        platform::LoginItemError::Kind::programNotFound, "/nowhere/drav")));
    login->click();  // off: nothing registered, nothing to fail
    settle();
    EXPECT_FALSE(named<QLabel>("loginFailure")->isVisibleTo(pane.get()));
    login->click();
    settle();
    // The failure does not undo the user's choice: the switch and the stored setting both stay on,
    // and the label explains why it has no effect yet.
    EXPECT_TRUE(login->isChecked());
    EXPECT_EQ(platform.userDefaults().object("launch_at_login"), Value{true});
    auto* failure = named<QLabel>("loginFailure");
    EXPECT_TRUE(failure->isVisibleTo(pane.get()));
    EXPECT_FALSE(failure->text().isEmpty());
    platform.loginItem().setFailure(nullptr);
    // Off and on again, so that registration is tried anew; its success is what hides the reason.
    login->click();
    login->click();
    settle();
    EXPECT_FALSE(failure->isVisibleTo(pane.get()));

    named<QCheckBox>("dockSwitch")->click();
    settle();
    // Compared with the switch's own state after the click, so the test does not depend on which
    // way it started.
    EXPECT_EQ(platform.userDefaults().object("show_in_dock"),
              Value{named<QCheckBox>("dockSwitch")->isChecked()});
    buttonTitled("Выходить")->click();
    settle();
    EXPECT_EQ(platform.userDefaults().object("cmd_q_behavior"), Value{std::string("quit")});
}

// Tells, at each opened URL, whether the analytics event was already on its way or delivered.
class OrderWatchingWorkspace : public platform::FakeWorkspace {
public:
    explicit OrderWatchingWorkspace(test::LoopbackServer& analytics) : analytics_(analytics) {}
    bool openURL(std::string_view url, std::function<void()> onFailed) override {
        // Looked up before the call is passed on, so it describes the moment of opening. Both
        // conditions are needed because the event may still be in flight or may already have
        // reached the server by then.
        eventWentFirst.push_back(AnalyticsService::shared().sendsInFlight() > 0 ||
                                 analytics_.arrivals() > 0);
        return FakeWorkspace::openURL(url, std::move(onFailed));
    }
    // Gets one entry for each opened URL, so comparing it with a single true also shows that just
    // one was opened.
    std::vector<bool> eventWentFirst;

private:
    test::LoopbackServer& analytics_;
};

TEST_F(SettingsInnerPaneTest, TheContactButtonSendsOneEventThenOpensTheProfile) {
    auto workspace = std::make_shared<OrderWatchingWorkspace>(analytics);
    // Replaces the fake workspace before the pane is built, so that the click is sure to reach the
    // watching one.
    platform.platform().workspace = workspace;
    build("drav_help");
    named<QAbstractButton>("telegramButton")->click();
    EXPECT_EQ(workspace->openedURLs(), std::vector<std::string>{"https://t.me/drav_help"});
    EXPECT_EQ(workspace->eventWentFirst, std::vector<bool>{true});
    // The request arrives on its own time, so the test waits for it before looking at its
    // contents.
    ASSERT_TRUE(test::eventually([&] { return !analytics.requests().empty(); }));
    const auto requests = analytics.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The event and the device, nothing else: no event properties, no user properties.
    const auto event = platform::json::Value::parse(requests[0].body);
    EXPECT_EQ(event.value("event", ""), "feedback_telegram_clicked");
    std::vector<std::string> keys;
    for (const auto& [key, value] : event.items()) keys.push_back(key);
    // The list is compared in order and in full: an extra key fails the test, and so does
    // device_id coming before event.
    EXPECT_EQ(keys, (std::vector<std::string>{"event", "device_id"}));
    AnalyticsService::resetShared();

    pane.reset();
    build("");
    EXPECT_EQ(pane->findChild<QAbstractButton*>("telegramButton"), nullptr);
}

TEST_F(SettingsInnerPaneTest, APlainBuildHasTheContactButton) {
    const QString handle = SettingsInnerPane::defaultSupportTelegram();
    // One letter and then 4 to 31 letters, digits or underscores, which makes a handle of 5 to 32
    // characters.
    EXPECT_TRUE(QRegularExpression("^[A-Za-z][A-Za-z0-9_]{4,31}$").match(handle).hasMatch())
        << handle.toStdString();
    // Does not go through build(), which passes a handle of its own; leaving the argument out is
    // what brings in the default.
    pane = std::make_unique<SettingsInnerPane>(*appState);
    EXPECT_NE(pane->findChild<QAbstractButton*>("telegramButton"), nullptr);
}

TEST_F(SettingsInnerPaneTest, AWaylandSessionShowsEachRouteWhatToDoAndOffersACombination) {
    build();
    EXPECT_FALSE(labelShown("Сеанс Wayland")) << "only in a Wayland session";

    auto routes = std::make_shared<platform::FakeInputRoutes>();
    routes->current.hotkey = {"Горячая клавиша в этом сеансе Wayland не работает",
                              "Одиночный правый Ctrl здесь слышен только через устройства ввода: "
                              "назначь своё сочетание клавиш или включи чтение устройств ввода.",
                              false};
    routes->current.paste = {"Вставка: ждёт твоего разрешения",
                             "Разреши управление клавиатурой в окне рабочего стола — тогда текст "
                             "будет вставляться сам.",
                             false};
    routes->current.customShortcutNeeded = true;
    routes->current.keyDevicesProblem = "ты не в группе input";
    // The pane built above started without routes, so they are put in place first and a second
    // pane is built to show them.
    platform.platform().inputRoutes = routes;
    build();
    settle();
    EXPECT_TRUE(labelShown("Сеанс Wayland"));
    EXPECT_TRUE(labelShown(QString::fromStdString(routes->current.hotkey.advice)));
    EXPECT_TRUE(labelShown("Вставка: ждёт твоего разрешения"));
    EXPECT_TRUE(labelShown("ты не в группе input"));
    // There are no compositor lines yet, so the label for them exists but stays hidden.
    EXPECT_FALSE(named<QLabel>("bindingLines")->isVisibleTo(pane.get()));
    EXPECT_FALSE(labelShown("активна")) << "no route hears the key, so it is not active";
    test::savePaneScreenshot(*pane, "settings-wayland-fn-without-route");

    auto* offer = named<QAbstractButton>("useShortcut");
    ASSERT_TRUE(offer->isVisibleTo(pane.get()));
    QTest::mouseClick(offer, Qt::LeftButton);
    // Checked without settling: the click writes the setting at once, and only the redraw waits
    // for the next turn.
    EXPECT_FALSE(settings().useFnHotkey().get());

    named<QCheckBox>("keyDevicesSwitch")->click();
    // The fake keeps a list of the requests it gets, so this shows a single one, to switch the
    // reading of devices on.
    EXPECT_EQ(routes->keyDeviceSwitches, std::vector<bool>{true});

    // The routes change: the pane follows on the next turn.
    routes->current.hotkey = {"Горячая клавиша: привязки клавиш композитора",
                              "Добавь эти строки в конфигурацию sway (~/.config/sway/config) и "
                              "перечитай её: swaymsg reload",
                              true};
    routes->current.compositorLines = {
        "bindsym --no-repeat Ctrl+Mod1+d exec '/usr/bin/drav' --press",
        "bindsym --release Ctrl+Mod1+d exec '/usr/bin/drav' --release"};
    routes->current.customShortcutNeeded = false;
    routes->current.keyDevicesProblem.clear();
    // The fields above are plain data and changing them tells nobody. The signal comes after all
    // of them are set, so the pane reads one consistent state.
    routes->changed.emit();
    settle();
    // The lines are joined by a single line break, with none at the end, so the text can be copied
    // into the configuration as it stands.
    EXPECT_EQ(named<QLabel>("bindingLines")->text().toStdString(),
              routes->current.compositorLines[0] + "\n" + routes->current.compositorLines[1]);
    EXPECT_TRUE(named<QLabel>("bindingLines")->isVisibleTo(pane.get()));
    EXPECT_FALSE(offer->isVisibleTo(pane.get()));
    EXPECT_FALSE(named<QLabel>("keyDevicesProblem")->isVisibleTo(pane.get()));
    // The offered button had switched the Fn mode off. It is turned on again because the status
    // row belongs to that mode, and the status now follows the hotkey route marked as working.
    settings().setUseFnHotkey(true);
    settle();
    EXPECT_TRUE(labelShown("активна")) << "the compositor's bindings hear the key";
    test::savePaneScreenshot(*pane, "settings-wayland-sway-bindings");
    // The pane follows the routes' signal, so it is destroyed before they are taken out of the
    // platform.
    pane.reset();
    platform.platform().inputRoutes.reset();
}

}  // namespace
}  // namespace drav
