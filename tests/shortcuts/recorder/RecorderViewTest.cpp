/*
 * Checks the pieces a settings pane is built from: the Recorder widget that puts a label beside
 * the control, the conversion of a shortcut to a QKeySequence, and the functions that tie a
 * QAction or a widget to a stored shortcut. The tests store shortcuts or click and type through
 * QtInput, then look at the widgets and actions, while presses of registered hot keys come from
 * the fake hot key center. The last test saves pictures and compares no pixels.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest/QTest>

#include "platform/NotificationCenter.h"
#include "platform/fake/FakePlatform.h"
#include "shortcuts/recorder/Recorder.h"
#include "shortcuts/recorder/ViewModifiers.h"
#include "tests/shortcuts/recorder/QtInput.h"
#include "tests/shortcuts/ShortcutSamples.h"

namespace drav::GlobalShortcuts {
namespace {

namespace Carbon = CarbonModifier;

// Unlike a fixture with a ready window, this one leaves each test to build its own widgets and
// pass the outermost to showActive() before clicking.
class RecorderViewTest : public testing::Test {
protected:
    // Shows the widget in an active window, as the settings pane would.
    void showActive(QWidget& widget) {
        widget.show();
        widget.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
        // A click on the control starts a recording only after the activation's turn, which ends
        // here.
        fake.queue().runUntilIdle();
    }

    platform::FakePlatform fake;
    test::QtInput input{fake.localEvents()};
    const Name& name = tessikRecordAlternative();
};

TEST_F(RecorderViewTest, OnlyTheFormWithoutALabelShowsTheControlAlone) {
    Recorder alone(name);
    EXPECT_FALSE(alone.hasLabel());
    EXPECT_EQ(alone.layout()->count(), 1);
    EXPECT_EQ(alone.layout()->itemAt(0)->widget(), alone.control());

    // An empty title still makes a label: the constructor chosen decides, not the text.
    Recorder untitled(QString(), name);
    ASSERT_TRUE(untitled.hasLabel());
    auto* label = qobject_cast<QLabel*>(untitled.label());
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().isEmpty());
    EXPECT_EQ(untitled.layout()->itemAt(0)->widget(), label);

    // Titles are shown as they are, never as markup.
    Recorder titled(QString("<b>Запись</b>"), name);
    EXPECT_EQ(qobject_cast<QLabel*>(titled.label())->textFormat(), Qt::PlainText);

    // The caller's widget is used as it is, not copied or wrapped. Being in the layout it gets the
    // Recorder as its parent, so the test does not delete it.
    auto* custom = new QLabel("Горячая клавиша");
    Recorder labelled(custom, name);
    EXPECT_EQ(labelled.label(), custom);
    const auto* layout = labelled.layout();
    EXPECT_EQ(layout->itemAt(0)->widget(), custom);
    // Only the first and last places are fixed; what may stand between label and control is left
    // open.
    EXPECT_EQ(layout->itemAt(layout->count() - 1)->widget(), labelled.control());
}

TEST_F(RecorderViewTest, AnotherNameKeepsTheControlAndItsFirstChangeCallback) {
    const Name other("other");
    setShortcut(Shortcut(Key::f5.rawValue, Carbon::controlKey), other);
    std::vector<std::string> changes;
    Recorder recorder(name, [&](const std::optional<Shortcut>& s) {
        changes.push_back(s ? s->description() : "none");
    });
    auto* control = recorder.control();
    showActive(recorder);

    // The control object stays the same, so pointers to it remain valid, while its text changes to
    // what the new name has stored.
    recorder.setName(other);
    EXPECT_EQ(recorder.control(), control);
    EXPECT_EQ(control->shortcutName(), other);
    EXPECT_EQ(control->text().toStdString(), "\u2303F5");

    input.click(control);
    input.pressKey(Qt::Key_F5, xF5, 0, {});
    EXPECT_EQ(getShortcut(other), Shortcut(Key::f5.rawValue, 0));
    EXPECT_EQ(getShortcut(name), std::nullopt);
    // One entry only: switching the name did not call back, and the callback given for the first
    // name still reports a recording made under the second.
    EXPECT_EQ(changes, std::vector<std::string>{"F5"});
}

TEST(KeySequenceOf, CommandIsMetaFunctionKeysComeFromTheirCodePointsAndFnHasNoQtKey) {
    struct Case {
        KeyboardShortcut shortcut;
        std::optional<QKeySequence> sequence;
    };
    // Function keys count up from U+F704 for F1: U+F708 is 4 further and gives F5, U+F726 is 0x22
    // = 34 further and gives F35. A letter is matched by its upper case, so ы (U+044B) becomes
    // 0x042B. No sequence comes out for the fn modifier, or for a key made of two code points such
    // as e with a combining accent.
    const Case cases[] = {
        {{"k", EventModifier::command | EventModifier::shift},
         QKeySequence(Qt::MetaModifier | Qt::ShiftModifier | Qt::Key_K)},
        {{"\uF708", EventModifier::control}, QKeySequence(Qt::ControlModifier | Qt::Key_F5)},
        {{"\uF726", 0}, QKeySequence(Qt::Key_F35)},
        {{" ", EventModifier::option}, QKeySequence(Qt::AltModifier | Qt::Key_Space)},
        {{"\uF702", EventModifier::command}, QKeySequence(Qt::MetaModifier | Qt::Key_Left)},
        {{"ы", EventModifier::control}, QKeySequence(Qt::ControlModifier | 0x042B)},
        {{"k", EventModifier::function | EventModifier::command}, std::nullopt},
        {{"e\u0301", EventModifier::command}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortcut.key);
        EXPECT_EQ(keySequenceOf(c.shortcut), c.sequence);
    }
}

TEST_F(RecorderViewTest, AnActionCarriesTheStoredShortcutExceptWhileAnyRecorderRecords) {
    QAction action;
    globalKeyboardShortcut(&action, name);
    EXPECT_TRUE(action.shortcut().isEmpty());

    setShortcut(Shortcut(Key::letterK.rawValue, Carbon::cmdKey | Carbon::shiftKey), name);
    EXPECT_EQ(action.shortcut(), QKeySequence(Qt::MetaModifier | Qt::ShiftModifier | Qt::Key_K));
    setShortcut(Shortcut(Key::letterK.rawValue, Carbon::cmdKey | Carbon::optionKey), name);
    const QKeySequence commandOptionK(Qt::MetaModifier | Qt::AltModifier | Qt::Key_K);
    EXPECT_EQ(action.shortcut(), commandOptionK);

    // A real recorder starting and ending.
    Recorder recorder(name);
    showActive(recorder);
    input.click(recorder.control());
    // The action gives up its shortcut during a recording, or it could take the very press that
    // the recorder is waiting for.
    EXPECT_TRUE(action.shortcut().isEmpty());
    recorder.control()->clearFocus();
    EXPECT_EQ(action.shortcut(), commandOptionK);

    // A status without "isActive" counts as not recording.
    platform::notificationCenter().post(recorderActiveStatusDidChange, {{"isActive", true}});
    EXPECT_TRUE(action.shortcut().isEmpty());
    platform::notificationCenter().post(recorderActiveStatusDidChange, {});
    EXPECT_EQ(action.shortcut(), commandOptionK);

    // Other Names leave it alone; a keypad key has no Qt form.
    setShortcut(Shortcut(Key::letterA.rawValue, Carbon::cmdKey), Name("other"));
    EXPECT_EQ(action.shortcut(), commandOptionK);
    // The action must end up empty here; keeping the previous sequence would leave it answering to
    // a shortcut that is no longer stored.
    setShortcut(Shortcut(Key::keypad1.rawValue, Carbon::cmdKey), name);
    EXPECT_TRUE(action.shortcut().isEmpty());
}

TEST_F(RecorderViewTest, EventActionsRunWhileTheWidgetIsShown) {
    setShortcut(controlF5, name);
    auto pressAndRelease = [&] {
        fake.hotKeyCenter().press(96, Carbon::controlKey);
        fake.hotKeyCenter().release(96, Carbon::controlKey);
    };
    QWidget widget;
    std::vector<std::string> events;
    int releases = 0;
    onKeyboardShortcut(&widget, name, [&](EventType type) {
        events.push_back(type == EventType::keyDown ? "down" : "up");
    });
    onKeyboardShortcut(&widget, name, EventType::keyUp, [&] { ++releases; });

    // Runs anything the two registrations may have posted, so that the silence below is due to the
    // hidden widget and not to pending work.
    fake.queue().runUntilIdle();
    pressAndRelease();
    EXPECT_TRUE(events.empty()) << "not shown yet";

    showActive(widget);
    // Press and release are sent apart here to show that the keyUp action waits for the release.
    fake.hotKeyCenter().press(96, Carbon::controlKey);
    EXPECT_EQ(releases, 0);
    fake.hotKeyCenter().release(96, Carbon::controlKey);
    EXPECT_EQ(releases, 1);
    pressAndRelease();
    EXPECT_EQ(releases, 2);
    // The first pair comes from the separate press and release, the second from pressAndRelease().
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up", "down", "up"}));

    widget.hide();
    // Lets the hiding take full effect before the next press.
    fake.queue().runUntilIdle();
    pressAndRelease();
    EXPECT_EQ(releases, 2);
    EXPECT_EQ(events.size(), 4u);
}

// Writes the control's look in each state next to the test binary, for a person to look at.
TEST_F(RecorderViewTest, ScreenshotsOfTheControl) {
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
    // mkpath also succeeds when the folder is already there, so repeated runs overwrite the
    // pictures.
    ASSERT_TRUE(QDir().mkpath(folder));
    QWidget pane;
    pane.setStyleSheet("QWidget { font-size: 13px; }");
    auto* layout = new QVBoxLayout(&pane);
    auto* recorder = new Recorder(QString("Горячая клавиша записи"), name, {}, &pane);
    layout->addWidget(recorder);
    pane.resize(360, 60);
    showActive(pane);
    auto shoot = [&](const char* file) {
        // The clear button fades in and out.
        QTest::qWait(300);
        // The format follows from the .png ending, and save() returns false when the file cannot
        // be written.
        EXPECT_TRUE(pane.grab().save(folder + "/" + file));
    };

    shoot("recorder-empty.png");
    input.click(recorder->control());
    ASSERT_TRUE(recorder->control()->isRecording());
    shoot("recorder-recording.png");
    input.pressKey(Qt::Key_R, 27, test::XState::control | test::XState::mod1,
                   Qt::ControlModifier | Qt::AltModifier);
    // Stops here if the press was not recorded, rather than save a picture of the wrong state.
    ASSERT_EQ(recorder->control()->text().toStdString(), "\u2303\u2325R");
    shoot("recorder-shortcut.png");
}

}  // namespace
}  // namespace drav::GlobalShortcuts
