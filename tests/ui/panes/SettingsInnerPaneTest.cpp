#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScrollArea>
#include <QTest>

#include "PaneScreenshot.h"
#include "account/AnalyticsService.h"
#include "core/AppState.h"
#include "core/SettingsStore.h"
#include "platform/NotificationCenter.h"
#include "platform/fake/FakePlatform.h"
#include "shortcuts/Name.h"
#include "tests/support/Eventually.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "ui/panes/LocalModelSection.h"
#include "hud/Theme.h"
#include "ui/panes/SettingsInnerPane.h"

namespace drav {
namespace {

using Value = platform::UserDefaults::Value;

class SettingsInnerPaneTest : public testing::Test {
protected:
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
        platform.queue().runUntilIdle();
        QApplication::processEvents();
    }
    template <class T>
    T* named(const char* name) {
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
    test::ScopedEnvironment webHost{"DRAV_WEB_HOST", analytics.origin()};
    platform::FakePlatform platform;
    std::unique_ptr<AppState> appState = std::make_unique<AppState>();
    std::unique_ptr<SettingsInnerPane> pane;
};

TEST_F(SettingsInnerPaneTest, AFreshInstallShowsFastTheMakersServerAndNoKeyFields) {
    build();
    EXPECT_FALSE(named<QLineEdit>("apiKeyField")->isVisibleTo(pane.get()));
    EXPECT_FALSE(named<QLineEdit>("customModelField")->isVisibleTo(pane.get()));
    EXPECT_TRUE(buttonTitled("Спрашивать")->isChecked());
    EXPECT_TRUE(buttonTitled("FN (по умолчанию)")->isChecked());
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
    GlobalShortcuts::setShortcut(GlobalShortcuts::Shortcut(46, 256 | 2048),
                                 GlobalShortcuts::tessikRecordAlternative());

    buttonTitled("Своя комбинация")->click();
    settle();
    EXPECT_EQ(platform.userDefaults().object("use_fn_hotkey"), Value{false});
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(labelShown("Шорткат"));
    EXPECT_FALSE(labelShown("активна"));

    buttonTitled("FN (по умолчанию)")->click();
    settle();
    EXPECT_EQ(platform.userDefaults().object("use_fn_hotkey"), Value{true});
    EXPECT_EQ(posted, 2);
    EXPECT_TRUE(labelShown("активна"));
    EXPECT_TRUE(GlobalShortcuts::getShortcut(GlobalShortcuts::tessikRecordAlternative()));
}

TEST_F(SettingsInnerPaneTest, TypingTheKeyWritesEveryKeystrokeUntrimmedAndKeepsFocusAndCursor) {
    build();
    buttonTitled("Свой ключ")->click();
    settle();
    EXPECT_EQ(platform.userDefaults().object("use_embedded_key"), Value{false});
    auto* field = named<QLineEdit>("apiKeyField");
    ASSERT_TRUE(field->isVisibleTo(pane.get()));
    pane->activateWindow();
    field->setFocus();
    const QString typed = " sk-or-v1-ab ";
    for (int i = 0; i < typed.size(); ++i) {
        QTest::keyClick(field, typed[i].toLatin1());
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
    for (int i = 0; i < 3; ++i) QTest::keyClick(model, Qt::Key_Backspace);
    settle();
    EXPECT_EQ(platform.userDefaults().object("custom_model_id"), Value{std::string()});
    EXPECT_TRUE(test::savePaneScreenshot(*pane, "settings-own-key"));

    // Set elsewhere: the field follows.
    settings().setApiKey("from-onboarding");
    settle();
    EXPECT_EQ(field->text(), "from-onboarding");
}

TEST_F(SettingsInnerPaneTest, TheLocalTileBringsTheModelSectionAndAnotherTakesItAway) {
    build();
    auto tiles = pane->findChildren<QAbstractButton*>();
    // The tiles are the four buttons without text, in preset order.
    std::vector<QAbstractButton*> presetTiles;
    for (auto* b : tiles)
        if (b->text().isEmpty() && b->sizeHint().height() > 80) presetTiles.push_back(b);
    ASSERT_EQ(presetTiles.size(), 4u);
    presetTiles[3]->click();
    settle();
    EXPECT_EQ(platform.userDefaults().object("pipeline_preset"), Value{std::string("local")});
    ASSERT_NE(pane->localModelSection(), nullptr);
    presetTiles[3]->click();  // a re-tap writes again
    settle();
    EXPECT_NE(pane->localModelSection(), nullptr);
    presetTiles[0]->click();
    settle();
    EXPECT_EQ(platform.userDefaults().object("pipeline_preset"), Value{std::string("fast")});
    EXPECT_EQ(pane->localModelSection(), nullptr);
}

TEST_F(SettingsInnerPaneTest, AFailedAutostartShowsItsReasonUnderTheSwitchUntilItWorksMended) {
    build();
    auto* login = named<QCheckBox>("loginSwitch");
    EXPECT_TRUE(login->isChecked());
    platform.loginItem().setFailure(std::make_exception_ptr(platform::LoginItemError(
        platform::LoginItemError::Kind::programNotFound, "/nowhere/drav")));
    login->click();  // off: nothing registered, nothing to fail
    settle();
    EXPECT_FALSE(named<QLabel>("loginFailure")->isVisibleTo(pane.get()));
    login->click();
    settle();
    EXPECT_TRUE(login->isChecked());
    EXPECT_EQ(platform.userDefaults().object("launch_at_login"), Value{true});
    auto* failure = named<QLabel>("loginFailure");
    EXPECT_TRUE(failure->isVisibleTo(pane.get()));
    EXPECT_FALSE(failure->text().isEmpty());
    platform.loginItem().setFailure(nullptr);
    login->click();
    login->click();
    settle();
    EXPECT_FALSE(failure->isVisibleTo(pane.get()));

    named<QCheckBox>("dockSwitch")->click();
    settle();
    EXPECT_EQ(platform.userDefaults().object("show_in_dock"),
              Value{named<QCheckBox>("dockSwitch")->isChecked()});
    buttonTitled("Выходить")->click();
    settle();
    EXPECT_EQ(platform.userDefaults().object("cmd_q_behavior"), Value{std::string("quit")});
}

TEST_F(SettingsInnerPaneTest, TheContactButtonSendsOneEventThenOpensTheProfile) {
    build("drav_help");
    named<QAbstractButton>("telegramButton")->click();
    EXPECT_EQ(platform.workspace().openedURLs(),
              std::vector<std::string>{"https://t.me/drav_help"});
    ASSERT_TRUE(test::eventually([&] { return !analytics.requests().empty(); }));
    const auto requests = analytics.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find("\"feedback_telegram_clicked\""), std::string::npos);
    EXPECT_EQ(requests[0].body.find("user_properties\":{\""), std::string::npos);
    AnalyticsService::resetShared();

    pane.reset();
    build("");
    EXPECT_EQ(pane->findChild<QAbstractButton*>("telegramButton"), nullptr);
}

}  // namespace
}  // namespace drav
