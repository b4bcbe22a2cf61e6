/*
 * Checks modal alerts by opening them as live Qt dialogs and answering them from inside their own
 * event loop. Since runModal gives back its response only after the dialog closes, the fixture's
 * run() queues the test's action beforehand; that action finds the dialog by object name, then
 * clicks, types or closes it. A watchdog closes a dialog that is left open and records this in
 * stillOpen, which lets a test tell an answer from a time-out. Widgets are looked up by object
 * name too, so the tests depend on the names the dialog sets.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/qt/QtAlerts.h"
#include "platform/qt/QtMainQueue.h"
#include "tests/platform/qt/QtTestApplication.h"

namespace drav::platform {
namespace {

// Shared by several tests. Responses are indexes into buttons, so 0 is the tray choice, 1 quits
// and 2 is the cancel answer.
const Alerts::Alert quitAlert{
    .messageText = "Выйти из Tessik?",
    .informativeText =
        "Tessik живёт в меню-баре. Если просто свернуть — горячая клавиша записи продолжит "
        "работать. Если выйти — записи не будут начинаться.",
    .buttons = {"Свернуть в меню-бар", "Выйти", "Отмена"},
    .checkboxTitle = "Не спрашивать в следующий раз",
    .activateApplication = true};

// Finds the alert among the application's top-level widgets, or returns nullptr when none is
// showing. The visibility check skips a dialog that is closed but not yet destroyed.
QDialog* openAlert() {
    for (auto* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "alert" && widget->isVisible())
            return qobject_cast<QDialog*>(widget);
    return nullptr;
}

class QtAlertsTest : public testing::Test {
protected:
    void SetUp() override { test::ensureQtApplication(); }

    // Runs the alert; `act` gets the open dialog once its loop runs. Gives up (closing the
    // dialog) after a second when `act` leaves it open, so a fault cannot hang the test.
    Alerts::Response run(const Alerts::Alert& alert, std::function<void(QDialog&)> act) {
        // Queued before runModal, which does not return until the alert is answered. The zero
        // timer fires once the alert's loop processes events.
        QTimer::singleShot(0, [act] {
            auto* dialog = openAlert();
            // A failed assertion leaves just this lambda, so act is skipped while runModal carries
            // on.
            ASSERT_NE(dialog, nullptr);
            act(*dialog);
        });
        // A local timer, so it is destroyed when run() returns and cannot close an alert opened by
        // a later call.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            if (auto* dialog = openAlert()) {
                // run() does not clear this flag, so a test that expects a time-out and then opens
                // another alert must reset it.
                stillOpen = true;
                dialog->done(0);
            }
        });
        watchdog.start(1000);
        return QtAlerts().runModal(alert);
    }

    bool stillOpen = false;
};

// Buttons are named by their index in Alert::buttons. The result of the lookup is dereferenced
// unchecked, so the index must exist in the alert being shown.
QPushButton& button(QDialog& dialog, int index) {
    return *dialog.findChild<QPushButton*>(QString("button%1").arg(index));
}

TEST_F(QtAlertsTest, ShowsTheTextsWithTheFirstButtonRightmostAndReturnsTheChoice) {
    const auto response = run(quitAlert, [](QDialog& dialog) {
        EXPECT_EQ(dialog.findChild<QLabel*>("messageText")->text().toStdString(),
                  quitAlert.messageText);
        EXPECT_EQ(dialog.findChild<QLabel*>("informativeText")->text().toStdString(),
                  quitAlert.informativeText);
        // No window of ours is active: nothing else waits for the answer.
        EXPECT_EQ(dialog.parentWidget(), nullptr);
        EXPECT_EQ(dialog.windowModality(), Qt::NonModal);
        // Positions fall as indexes rise: button 0 has the largest x, button 2 the smallest.
        EXPECT_GT(button(dialog, 0).x(), button(dialog, 1).x());
        EXPECT_GT(button(dialog, 1).x(), button(dialog, 2).x());
        EXPECT_TRUE(button(dialog, 0).isDefault());
        test::saveScreenshot(dialog, "alert-quit");
        dialog.findChild<QCheckBox*>("checkbox")->setChecked(true);
        // Clicked last because it ends the alert; index 1 must come back as response.button, along
        // with the tick set just before.
        button(dialog, 1).click();
    });
    EXPECT_EQ(response.button, 1u);
    EXPECT_TRUE(response.checkboxChecked);
}

// Mended: alerts had no window and blocked every other one, the tray and HUD menus included,
// and after one closed no window of ours had the keyboard.
TEST_F(QtAlertsTest, AnAlertBelongsToTheActiveWindowAndLeavesTheOtherWindowsUsable) {
    // Shown before the owner, so that the owner is the window activated last.
    QPushButton other("Меню");
    bool otherClicked = false;
    QObject::connect(&other, &QPushButton::clicked, [&] { otherClicked = true; });
    other.show();
    QWidget owner;
    owner.show();
    owner.activateWindow();
    // Activation is asynchronous. Without this wait the alert could open while no window is active
    // and get no parent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));

    const auto response = run(quitAlert, [&](QDialog& dialog) {
        EXPECT_EQ(dialog.parentWidget(), &owner);
        // Window modality blocks the parent and its ancestors, which leaves the unrelated button
        // usable.
        EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
        // Through the window system, where a blocked window's clicks are dropped.
        QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, other.rect().center());
        EXPECT_TRUE(otherClicked) << "another window of ours answers while the alert is open";
        button(dialog, 2).click();
    });
    EXPECT_EQ(response.button, 2u);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&owner)) << "the keyboard goes back to the window";
}

TEST_F(QtAlertsTest, ReturnPressesTheDefaultButton) {
    Alerts::Alert alert = quitAlert;
    // Moved off the first button, so an answer of 1 shows that Return follows defaultButton and
    // not merely the first position.
    alert.defaultButton = 1;
    const auto response =
        run(alert, [](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); });
    EXPECT_FALSE(stillOpen);
    EXPECT_EQ(response.button, 1u);
    EXPECT_FALSE(response.checkboxChecked);
}

TEST_F(QtAlertsTest, EscapeAndClosingAnswerCancelWhenTheAlertHasIt) {
    const std::function<void(QDialog&)> ways[] = {
        [](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); },
        [](QDialog& dialog) { dialog.close(); },
    };
    // Both ways must give index 2, the cancel button of quitAlert, without help from the watchdog.
    for (const auto& way : ways) {
        const auto response = run(quitAlert, way);
        EXPECT_FALSE(stillOpen);
        EXPECT_EQ(response.button, 2u);
    }
}

TEST_F(QtAlertsTest, EscapeAndClosingAnswerANoticesOneButtonAndDoNothingWhereAChoiceIsDue) {
    // The notice has a single button, so closing it can mean just index 0. The choice offers two
    // real actions and no cancel, so neither may be picked on the user's behalf.
    const Alerts::Alert notice{.messageText = "Установлена последняя версия", .buttons = {"OK"}};
    const Alerts::Alert choice{.messageText = "Перенести историю?",
                               .buttons = {"Перенести и продолжить", "Начать с нуля"}};
    const std::function<void(QDialog&)> ways[] = {
        [](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); },
        [](QDialog& dialog) { dialog.close(); },
    };
    for (const auto& way : ways) {
        const auto response = run(notice, way);
        EXPECT_FALSE(stillOpen) << "a notice closes";
        EXPECT_EQ(response.button, 0u);

        // Read inside the action, since by the time run() returns the watchdog has closed the
        // dialog. The choice therefore costs a full second on each pass.
        bool visibleAfter = false;
        run(choice, [&](QDialog& dialog) {
            way(dialog);
            visibleAfter = dialog.isVisible();
        });
        EXPECT_TRUE(visibleAfter);
        EXPECT_TRUE(stillOpen) << "only the time-out closed it";
        // Cleared for the next pass, whose notice must again close without the watchdog.
        stillOpen = false;
    }
}

TEST_F(QtAlertsTest, AnAlertClosedUnderItByAQuitAnswersNothingCommittal) {
    Alerts::Alert update{.messageText = "Доступна новая версия Dravik",
                         .buttons = {"Открыть страницу загрузки", "Позже"}};
    // Expected answers are the harmless ones: cancel at index 2 for the quit alert, "later" at
    // index 1 for the update, which has no cancel.
    const std::pair<Alerts::Alert, std::size_t> cases[] = {{quitAlert, 2}, {update, 1}};
    for (const auto& [alert, expected] : cases) {
        const auto response = run(alert, [](QDialog& dialog) {
            // The update alert has no checkbox title, hence the null check. Ticking the box first
            // proves that the tick is dropped when no button was pressed.
            if (auto* box = dialog.findChild<QCheckBox*>("checkbox")) box->setChecked(true);
            dialog.done(0);  // as when a quit signal ends every loop: no button was pressed
        });
        EXPECT_EQ(response.button, expected) << alert.messageText;
        EXPECT_FALSE(response.checkboxChecked);
    }
}

TEST_F(QtAlertsTest, TheMainQueueKeepsRunningWhileAnAlertIsOpen) {
    QtMainQueue queue;
    bool ranWhileOpen = false;
    run(quitAlert, [&](QDialog& dialog) {
        // Posted from inside the alert's loop, so the task can run there and close the dialog. If
        // the queue stalled, the watchdog would end the alert and set stillOpen.
        queue.post([&] {
            ranWhileOpen = dialog.isVisible();
            button(dialog, 2).click();
        });
    });
    EXPECT_TRUE(ranWhileOpen);
    EXPECT_FALSE(stillOpen);
}

TEST_F(QtAlertsTest, AnAlertWithoutButtonsGetsOneSoItCanBeClosed) {
    // The buttons list is empty here, yet the dialog must offer an OK button that answers with
    // index 0.
    const auto response = run({.messageText = "Готово"}, [](QDialog& dialog) {
        EXPECT_EQ(button(dialog, 0).text(), "OK");
        button(dialog, 0).click();
    });
    EXPECT_FALSE(stillOpen);
    EXPECT_EQ(response.button, 0u);
}

TEST_F(QtAlertsTest, TextsAreShownAsPlainTextNeverAsMarkup) {
    Alerts::Alert alert{.messageText = "<b>Ошибка</b> &amp;",
                        .informativeText = "<a href='x'>ссылка</a>",
                        .buttons = {"OK"}};
    run(alert, [](QDialog& dialog) {
        // Covers all labels in the dialog, because Qt's default text format guesses and would
        // render tags such as these as markup.
        for (auto* label : dialog.findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        button(dialog, 0).click();
    });
    EXPECT_FALSE(stillOpen);
}

}  // namespace
}  // namespace drav::platform
