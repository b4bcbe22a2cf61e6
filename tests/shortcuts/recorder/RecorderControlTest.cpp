/*
 * Drives a RecorderControl in a real Qt window on a fake platform and checks both what the user
 * sees and what the program keeps. Clicks and key presses go through QtInput, which turns them
 * into local events for the monitor that the control holds while it records. Results are read back
 * from the fake's user defaults, hot key registrations, alerts and beeps, and from the callback
 * and notifications the fixture collects. Each test begins with the focus on the neighbouring
 * field, so nothing records until a click, and the main queue must have run idle after an
 * activation before that click counts.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include "platform/NotificationCenter.h"
#include "platform/fake/FakePlatform.h"
#include "shortcuts/Handlers.h"
#include "shortcuts/MainMenu.h"
#include "shortcuts/recorder/RecorderControl.h"
#include "tests/shortcuts/recorder/QtInput.h"
#include "tests/shortcuts/ShortcutSamples.h"

namespace drav::GlobalShortcuts {
namespace {

using test::XState::control;
using test::XState::mod1;
using test::XState::shift;
namespace Carbon = CarbonModifier;

// X key codes of the evdev keymap.
constexpr std::uint32_t xEscape = 9;
// Each code is the Linux input code plus 8: Backspace is 14 there and 22 here.
constexpr std::uint32_t xBackspace = 22;
constexpr std::uint32_t xTab = 23;
constexpr std::uint32_t xQ = 24;
constexpr std::uint32_t xR = 27;
constexpr std::uint32_t xA = 38;
constexpr std::uint32_t xDelete = 119;

// Key code 15 with 4096 + 2048 = 6144, the numbers that the stored JSON and the reserved hot key
// further down spell out.
const Shortcut controlOptionR(Key::letterR.rawValue, Carbon::controlKey | Carbon::optionKey);
const char* const storageKey = "GlobalShortcuts_tessikRecordAlternative";

// A settings window: a text field, then the recorder for the application's Name, and the
// window shortcut Ctrl+Q, which the main menu lists as "Выйти из Tessik".
class RecorderControlTest : public testing::Test {
protected:
    // The menu and the observer are in place before the recorder exists, and the statuses are
    // cleared last, so what the setup itself posts does not show up in a test's expectations.
    void SetUp() override {
        setMainMenu(std::vector<platform::MenuItem>{
            {"Выйти из Tessik", "q", platform::LocalEvent::control, {}}});
        activity = platform::notificationCenter().addObserver(
            recorderActiveStatusDidChange, [this](const auto& note) {
                // Both at() and any_cast throw when the flag is missing or is not a bool, so a
                // malformed notification is not taken for false.
                activeStatuses.push_back(std::any_cast<bool>(note.userInfo.at("isActive")));
            });
        auto* layout = new QVBoxLayout(&window);
        neighbour = new QLineEdit(&window);
        recorder = new RecorderControl(
            name, [this](const std::optional<Shortcut>& s) { changes.push_back(s); }, &window);
        layout->addWidget(neighbour);
        layout->addWidget(recorder);
        quit.setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Q));
        QObject::connect(&quit, &QAction::triggered, [this] { ++quits; });
        // Adding the action to the window makes its shortcut live there: Ctrl+Q then triggers it
        // unless something takes the press first.
        window.addAction(&quit);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Ends the activation's turn, since a click starts a recording only after that.
        fake.queue().runUntilIdle();
        neighbour->setFocus();
        activeStatuses.clear();
    }

    // Derives Qt's modifiers from the X state, so that both views of one press agree: control |
    // mod1 is 0x4 | 0x8 = 0xC and becomes Ctrl+Alt. The lock and mod4 bits are not translated
    // here.
    void press(int qtKey, std::uint32_t xKeycode, std::uint32_t xState = 0) {
        Qt::KeyboardModifiers modifiers;
        if (xState & shift) modifiers |= Qt::ShiftModifier;
        if (xState & control) modifiers |= Qt::ControlModifier;
        if (xState & mod1) modifiers |= Qt::AltModifier;
        input.pressKey(qtKey, xKeycode, xState, modifiers);
    }

    // A failed ASSERT leaves only this helper, not the calling test. Clearing the statuses drops
    // the true that the start has posted, so a test that then ends the recording sees exactly
    // {false}.
    void startRecording() {
        input.click(recorder);
        ASSERT_TRUE(recorder->isRecording());
        activeStatuses.clear();
    }

    // Reads the raw string past the shortcut functions, which lets a test compare the exact JSON;
    // empty when nothing is saved under the key.
    std::optional<std::string> stored() {
        return fake.userDefaults().stringValue(storageKey).optional();
    }
    // Key code and modifiers must both match: F5 grabbed without Control does not count as
    // controlF5.
    bool grabbed(const Shortcut& shortcut) {
        for (const auto& r : fake.hotKeyCenter().registrations())
            if (r.keyCode == shortcut.carbonKeyCode() && r.modifiers == shortcut.carbonModifiers())
                return true;
        return false;
    }

    platform::FakePlatform fake;
    // Keeps a reference to the fake's local events, so the fake has to be declared first.
    test::QtInput input{fake.localEvents()};
    const Name& name = tessikRecordAlternative();
    platform::Connection activity;
    std::vector<bool> activeStatuses;
    std::vector<std::optional<Shortcut>> changes;
    int quits = 0;
    // Declared after the vectors and the observer, and so destroyed before them. A test may end
    // with the recorder still recording, and the status its destruction posts must still find
    // activeStatuses alive.
    QWidget window;
    QAction quit;
    // The window owns both widgets. A test that deletes the recorder itself sets the pointer to
    // null.
    QLineEdit* neighbour = nullptr;
    RecorderControl* recorder = nullptr;
};

TEST_F(RecorderControlTest, FocusRecordsWithDispatchPausedAndLeavingEndsIt) {
    EXPECT_EQ(recorder->placeholderText().toStdString(), "Задать сочетание");
    EXPECT_EQ(recorder->sizeHint().width(), 130);
    EXPECT_TRUE(recorder->text().isEmpty());
    EXPECT_FALSE(recorder->isClearButtonEnabled());

    // Taken before the recording starts, because the control hides its caret by reporting a width
    // of 0; the last part of the test checks that this value comes back.
    const int caretWidth = recorder->style()->pixelMetric(QStyle::PM_TextCursorWidth);
    ASSERT_GT(caretWidth, 0);
    input.click(recorder);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_TRUE(isPaused());
    EXPECT_EQ(recorder->style()->pixelMetric(QStyle::PM_TextCursorWidth), 0);
    EXPECT_EQ(recorder->placeholderText().toStdString(), "Нажмите клавиши");
    EXPECT_EQ(activeStatuses, std::vector<bool>{true});
    EXPECT_EQ(fake.localEvents().monitorCount(), 1u);

    // A click within the control's margin keeps recording; one outside ends it and still
    // reaches its target.
    input.click(recorder, {recorder->width() - 1, 1});
    EXPECT_TRUE(recorder->isRecording());
    input.click(neighbour);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(isPaused());
    EXPECT_TRUE(neighbour->hasFocus());
    EXPECT_EQ(recorder->placeholderText().toStdString(), "Задать сочетание");
    // Exactly one start and one end: the second click, inside the control, posted nothing.
    EXPECT_EQ(activeStatuses, (std::vector<bool>{true, false}));
    EXPECT_EQ(fake.localEvents().monitorCount(), 0u);
    EXPECT_EQ(recorder->style()->pixelMetric(QStyle::PM_TextCursorWidth), caretWidth);
    // Leaving without pressing a combination saves nothing.
    EXPECT_FALSE(stored());
}

TEST_F(RecorderControlTest, LeavingTheWindowEndsTheRecordingAndComingBackStartsNone) {
    QWidget elsewhere;
    elsewhere.show();
    startRecording();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(isPaused());
    // The window must not remember the recorder as its focus widget, or Qt would give it the focus
    // again on the next activation and start a recording nobody asked for.
    EXPECT_EQ(window.focusWidget(), nullptr);

    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Runs whatever the activation has posted, so a recording started late would show in the next
    // check. It also makes the click in startRecording() below count.
    fake.queue().runUntilIdle();
    EXPECT_FALSE(recorder->isRecording());

    // Taken out of its window while recording.
    startRecording();
    recorder->setParent(nullptr);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(isPaused());
    // Without a parent the recorder no longer belongs to the window, so the test has to delete it.
    delete recorder;
    recorder = nullptr;
}

TEST_F(RecorderControlTest, ControlAltRIsStoredRegisteredShownAndEndsTheRecording) {
    startRecording();
    press(Qt::Key_R, xR, control | mod1);
    // The modifiers are Carbon's, not X's: the pressed state 0xC has become 4096 + 2048 = 6144.
    EXPECT_EQ(stored(), R"({"carbonKeyCode":15,"carbonModifiers":6144})");
    EXPECT_TRUE(grabbed(controlOptionR));
    EXPECT_EQ(recorder->text().toStdString(), "\u2303\u2325R");
    EXPECT_TRUE(recorder->isClearButtonEnabled());
    EXPECT_EQ(changes, std::vector<std::optional<Shortcut>>{controlOptionR});
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(isPaused());
    EXPECT_EQ(activeStatuses, std::vector<bool>{false});
    EXPECT_TRUE(fake.alerts().shown().empty());
}

TEST_F(RecorderControlTest, KeysThatRefuseEndOrClearTheRecording) {
    setShortcut(controlF5, name);
    ASSERT_EQ(recorder->text().toStdString(), "\u2303F5");
    startRecording();

    // Three refusals: a bare letter, a letter with Shift alone, and Shift+Tab, which Qt reports as
    // Key_Backtab although the physical key is Tab. Each beeps once and leaves the recording
    // running.
    press(Qt::Key_A, xA);
    press(Qt::Key_A, xA, shift);
    press(Qt::Key_Backtab, xTab, shift);
    EXPECT_EQ(fake.sounds().beeps(), 3);
    EXPECT_TRUE(recorder->isRecording());

    // Escape gives up the recording and leaves the earlier shortcut as it was.
    press(Qt::Key_Escape, xEscape);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(getShortcut(name), controlF5);
    EXPECT_EQ(recorder->text().toStdString(), "\u2303F5");

    // Tab ends the recording and still moves the focus on.
    startRecording();
    press(Qt::Key_Tab, xTab);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(recorder->hasFocus());

    for (const auto& [qtKey, xKeycode] :
         {std::pair{Qt::Key_Backspace, xBackspace}, std::pair{Qt::Key_Delete, xDelete}}) {
        SCOPED_TRACE(xKeycode);
        setShortcut(controlF5, name);
        // The second round would otherwise still hold the entries of the first and fail the exact
        // comparison below.
        changes.clear();
        startRecording();
        press(qtKey, xKeycode);
        EXPECT_EQ(getShortcut(name), std::nullopt);
        EXPECT_FALSE(grabbed(controlF5));
        EXPECT_EQ(changes, std::vector<std::optional<Shortcut>>{std::nullopt});
        EXPECT_TRUE(recorder->text().isEmpty());
        EXPECT_FALSE(recorder->isClearButtonEnabled());
        // Straight on to a replacement.
        EXPECT_TRUE(recorder->isRecording());
        // A function key is accepted without modifiers, unlike the bare letter above.
        press(Qt::Key_F5, xF5);
        EXPECT_EQ(recorder->text().toStdString(), "F5");
        EXPECT_EQ(getShortcut(name), Shortcut(Key::f5.rawValue, 0));
    }
}

TEST_F(RecorderControlTest, TheClearButtonRemovesTheShortcutAndRecordsAgain) {
    setShortcut(controlF5, name);
    // QLineEdit builds its clear button as a QToolButton child, which is how the test gets hold of
    // it.
    auto* clear = recorder->findChild<QToolButton*>();
    ASSERT_NE(clear, nullptr);
    input.click(clear);
    EXPECT_EQ(getShortcut(name), std::nullopt);
    EXPECT_EQ(changes, std::vector<std::optional<Shortcut>>{std::nullopt});
    EXPECT_TRUE(recorder->isRecording());
}

TEST_F(RecorderControlTest, AnAlertForTheSystemsCombinationKeepsTheOldOneUnlessForced) {
    setShortcut(controlF5, name);
    struct Case {
        const char* label;
        std::function<void()> arrange;
    };
    // The order counts, since both causes act on the same fake: the second first lifts the refusal
    // that the first has set, so that only the reserved hot key can raise the alert.
    const Case causes[] = {
        {"another X client holds it",
         [this] { fake.hotKeyCenter().refuse(15, Carbon::controlKey | Carbon::optionKey); }},
        {"the system reserves it",
         [this] {
             fake.hotKeyCenter().allow(15, Carbon::controlKey | Carbon::optionKey);
             fake.hotKeyCenter().setSymbolicHotKeys({{true, 15, 6144}});
         }},
    };
    for (const auto& cause : causes) {
        SCOPED_TRACE(cause.label);
        cause.arrange();
        fake.alerts().clear();
        // The round before ended with controlOptionR forced in, so the old shortcut has to be put
        // back.
        setShortcut(controlF5, name);

        startRecording();
        // The answer must be set before the press, because the alert is shown and answered while
        // the press is being handled.
        fake.alerts().answerWith("ОК");
        press(Qt::Key_R, xR, control | mod1);
        ASSERT_EQ(fake.alerts().shown().size(), 1u);
        const auto& alert = fake.alerts().shown()[0];
        EXPECT_EQ(alert.messageText, "Это сочетание занято системой.");
        EXPECT_EQ(alert.informativeText,
                  "Системные сочетания можно переназначить в настройках клавиатуры.");
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"ОК", "Всё равно использовать"}));
        EXPECT_EQ(getShortcut(name), controlF5);
        EXPECT_TRUE(grabbed(controlF5));
        // Refused, and recording again at once.
        EXPECT_TRUE(recorder->isRecording());

        // The cause is still in place, so the same press raises the alert again; this answer
        // stores the combination all the same and ends the recording.
        fake.alerts().answerWith("Всё равно использовать");
        press(Qt::Key_R, xR, control | mod1);
        EXPECT_EQ(getShortcut(name), controlOptionR);
        EXPECT_EQ(recorder->text().toStdString(), "\u2303\u2325R");
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_FALSE(isPaused());
    }
}

TEST_F(RecorderControlTest, CtrlQWhileRecordingIsRefusedWithTheMenuItemAndNeverQuits) {
    // Outside a recording the window shortcut works.
    press(Qt::Key_Q, xQ, control);
    // Proves that the shortcut is live; without this, the unchanged count below would mean
    // nothing.
    ASSERT_EQ(quits, 1);

    startRecording();
    // QtInput offers a press to the shortcut map before the widget, so the same press would
    // trigger the action if the recording did not keep it back.
    press(Qt::Key_Q, xQ, control);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(fake.alerts().messageTexts(),
              std::vector<std::string>{"Это сочетание уже занято пунктом меню «Выйти из Tessik»."});
    // Unlike the alert for the system's combinations, this one has no button to use the
    // combination anyway.
    EXPECT_EQ(fake.alerts().shown()[0].buttons, std::vector<std::string>{"ОК"});
    EXPECT_EQ(getShortcut(name), std::nullopt);
    EXPECT_TRUE(recorder->isRecording());
}

TEST_F(RecorderControlTest, ShowingOrActivatingTheWindowRecordsNothing) {
    // The recorder is the only widget that takes the focus.
    QWidget lone;
    auto* layout = new QVBoxLayout(&lone);
    auto* only = new RecorderControl(name, {}, &lone);
    layout->addWidget(only);
    lone.show();
    lone.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&lone));
    EXPECT_FALSE(only->isRecording());

    fake.queue().runUntilIdle();
    // Goes to the other window and back, since Qt restores a window's focus widget on activation,
    // which is a different path from the first showing.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    lone.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&lone));
    EXPECT_FALSE(only->isRecording());
    EXPECT_FALSE(isPaused());

    // A click still starts it, once the activation's turn is over.
    fake.queue().runUntilIdle();
    input.click(only);
    EXPECT_TRUE(only->isRecording());
}

TEST_F(RecorderControlTest, OnlyItsOwnNamesChangeRefreshesTheText) {
    const Name other("other");
    setShortcut(controlF5, other);
    EXPECT_TRUE(recorder->text().isEmpty());
    setShortcut(controlOptionR, name);
    EXPECT_EQ(recorder->text().toStdString(), "\u2303\u2325R");
    // A notification naming nothing usable changes nothing.
    platform::notificationCenter().post(shortcutByNameDidChange, {{"name", std::string("x")}});
    EXPECT_EQ(recorder->text().toStdString(), "\u2303\u2325R");
    // Switching the name reads the stored shortcut at once: controlF5 was saved under the other
    // name at the start.
    recorder->setShortcutName(other);
    EXPECT_EQ(recorder->text().toStdString(), "\u2303F5");
}

TEST_F(RecorderControlTest, TheCurrentShortcutFiresNothingWhileRecording) {
    setShortcut(controlF5, name);
    int presses = 0;
    onKeyDown(name, [&] { ++presses; });
    startRecording();
    // Key code 96 with Control is the hot key of controlF5. It arrives as the system would send
    // it, past the window, so only the pause can hold the handler back.
    fake.hotKeyCenter().press(96, Carbon::controlKey);
    EXPECT_EQ(presses, 0);
    press(Qt::Key_Escape, xEscape);
    fake.hotKeyCenter().press(96, Carbon::controlKey);
    EXPECT_EQ(presses, 1);
}

// Mended: text reaching the field other than by recording (an input method, a paste, a drop)
// used to stay in it, showing a combination that was never stored.
TEST_F(RecorderControlTest, MendedTextOtherThanARecordingIsRefused) {
    setShortcut(controlF5, name);
    EXPECT_FALSE(recorder->acceptDrops());
    EXPECT_FALSE(recorder->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_EQ(recorder->contextMenuPolicy(), Qt::NoContextMenu);

    // Sent straight to the widget, so the disabled input method attribute cannot stop it and the
    // control itself has to discard the text.
    QInputMethodEvent typed;
    typed.setCommitString("x");
    QApplication::sendEvent(recorder, &typed);
    EXPECT_EQ(recorder->text().toStdString(), "\u2303F5");
    EXPECT_EQ(getShortcut(name), controlF5);
    EXPECT_TRUE(changes.empty());
}

// Mended: a recorder destroyed while recording left every shortcut of the program paused.
TEST_F(RecorderControlTest, MendedDestroyedWhileRecordingEndsTheRecordingFirst) {
    startRecording();
    // Deleting a child also removes it from its parent, so the window will not delete it a second
    // time.
    delete recorder;
    recorder = nullptr;
    EXPECT_FALSE(isPaused());
    // startRecording() has cleared the list, so this single false comes from the destruction.
    EXPECT_EQ(activeStatuses, std::vector<bool>{false});
    EXPECT_EQ(fake.localEvents().monitorCount(), 0u);
}

}  // namespace
}  // namespace drav::GlobalShortcuts
