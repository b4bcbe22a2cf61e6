/*
 * Drives the main window, the onboarding and some stock Qt controls with real layouts, keys and
 * clicks, then measures widgets or reads pixels from grabbed pictures. The fixture sets the dark
 * appearance, launches the program and hands out its windows settled. Tests change the settings,
 * the section or the wizard's step and settle again before they measure, because layouts and the
 * fake queue's work wait until they are run. The checks for cut texts, Tab order and ring faults
 * come from WindowChecks. The placement tests work out window sizes for a table of screens and lay
 * the real windows out at those sizes.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolTip>

#include "app/MainWindowController.h"
#include "app/TaskbarPresence.h"
#include "app/WelcomeWindowController.h"
#include "app/WindowPlacement.h"
#include "core/AppState.h"
#include "core/SettingsStore.h"
#include "history/HistoryStore.h"
#include "hud/Appearance.h"
#include "hud/FocusRing.h"
#include "hud/HudPanel.h"
#include "hud/Theme.h"
#include "hud/ThemeStyle.h"
#include "platform/qt/QtAlerts.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/WindowChecks.h"
#include "tests/history/HistoryTestSupport.h"
#include "ui/main/DetailCard.h"
#include "ui/main/HomeSection.h"
#include "ui/main/MainViewWidget.h"
#include "ui/main/SectionContent.h"
#include "ui/main/StatCard.h"
#include "ui/onboarding/LoginStep.h"
#include "ui/onboarding/UseCaseTile.h"
#include "ui/onboarding/UseCasesStep.h"
#include "ui/onboarding/WelcomeView.h"
#include "ui/onboarding/WelcomeWindow.h"
#include "ui/panes/InlineLoginFormWidget.h"

namespace drav {
namespace {

// The main window's preferred and least size, which the placement tests also hand to
// placeWindow().
constexpr QSize defaultSize(1240, 820);
constexpr QSize minimumSize(1100, 700);

struct Section {
    MainSection section;
    const char* name;
};
constexpr Section sections[] = {{MainSection::home, "home"},
                                {MainSection::insights, "insights"},
                                {MainSection::account, "account"},
                                {MainSection::settings, "settings"}};

// Puts each entry on an indented line of its own, below the message it is streamed into.
std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& line : lines) all += "\n  " + line;
    return all;
}

class WindowsLookTest : public test::AppDelegateFixture {
protected:
    // The appearance comes first, so that what launch() builds already has the theme's style,
    // fonts and colours to lay itself out with.
    void SetUp() override {
        applyDarkAppearance(*qApp);
        launch();
    }

    // Brings the windows to rest before they are measured or grabbed. Call it after a change to
    // state, size or wizard step: without it a check may see the geometry from before the change.
    void settle() {
        // The two loops feed each other: a Qt event can queue work, and that work can post new Qt
        // events. One round could leave the second half undone.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            fake.queue().runUntilIdle();
        }
        // A layout that changes asks its parent's layout to run again, so repeated passes let a
        // change climb through nested layouts. The last processEvents() handles the resizes and
        // paints that follow.
        for (int level = 0; level < 6; ++level)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }

    // The main window with a history, so the cards and the list have texts.
    QWidget& mainWindow(QSize size) {
        auto& history = *delegate->appState()->history();
        // Fills the history just when it is empty, so entries a test has set beforehand stay, and
        // a second call for another size keeps the same list.
        if (history.entries.get().empty()) {
            std::vector<HistoryEntry> entries;
            // The entries lie 90 minutes apart, from now back to 16.5 hours ago for the twelfth.
            for (int i = 0; i < 12; ++i)
                entries.push_back(test::makeEntry(
                    "Запись номер " + std::to_string(i) +
                        " с текстом подлиннее, чтобы он переносился",
                    std::chrono::system_clock::now() - std::chrono::minutes(90 * i)));
            history.entries = entries;
        }
        delegate->showMainWindow();
        QWidget* window = delegate->mainWindow()->window();
        // Resized after it is shown, so the size asked for replaces the one the window opened
        // with. The window's own minimum still applies, which is why a test may check the result.
        window->resize(size);
        settle();
        return *window;
    }

    // Switches through the app state and not by a click, so the checks do not depend on the top
    // bar's buttons.
    void showSection(MainSection section) {
        delegate->appState()->setMainSection(section);
        settle();
    }

    // Each section of the main window at this size: no text cut, every card's title whole.
    void expectEverySectionShowsInFull(QWidget& window, QSize size) {
        for (const auto& [section, name] : sections) {
            SCOPED_TRACE(testing::Message()
                         << name << " at " << size.width() << "x" << size.height());
            showSection(section);
            const auto cuts = test::cutTexts(window);
            EXPECT_TRUE(cuts.empty()) << joined(cuts);
            for (const auto* widget : window.findChildren<QWidget*>()) {
                // cutTexts() knows labels, fields and buttons. A card offers its lines as text, so
                // they are compared here with the content it was given: a line shortened to fit
                // differs from it.
                const auto* card = dynamic_cast<const StatCard*>(widget);
                if (!card || !card->isVisible()) continue;
                EXPECT_EQ(card->titleLine().text.toStdString(), card->content().title);
                EXPECT_EQ(card->subtitleLine().text.toStdString(), card->content().subtitle);
            }
        }
    }

    // Advances the wizard past its quarter-second slide, so the step shows as it rests.
    void advance(WelcomeWindow& window) {
        window.view()->wizard().advance();
        // Half a second on the fake queue is twice the slide's length and takes no real time. The
        // expectation below then guards against measuring a step that is still moving.
        fake.queue().advance(0.5);
        settle();
        EXPECT_FALSE(window.view()->isTransitioning());
    }

    WelcomeWindow& welcomeWindow() {
        delegate->openWelcomeAction();
        settle();
        return *static_cast<WelcomeWindow*>(delegate->welcomeWindow()->window());
    }
};

TEST_F(WindowsLookTest, EveryTextOfTheMainWindowShowsInFullAtItsDefaultAndMinimumSize) {
    // The local model's card shows with its own preset.
    delegate->appState()->settings()->setPreset(PipelinePreset::local);
    for (const QSize size : {defaultSize, minimumSize}) {
        QWidget& window = mainWindow(size);
        // A window whose least size is larger would keep its own size, and the checks below would
        // measure something other than what the trace names.
        ASSERT_EQ(window.size(), size);
        expectEverySectionShowsInFull(window, size);
    }
}

// The server's text is quoted up to 200 characters; the form shows all of it, wrapped, words
// or one unbroken run (mended: such a run was clipped after about 94 characters).
TEST_F(WindowsLookTest, ALongServerErrorInTheSignInFormShowsInFullWrapped) {
    // size() counts UTF-8 bytes, two for a Cyrillic letter. The sentence is 84 bytes, so five of
    // them make 420 bytes or 225 characters; the unbroken word is 27 bytes, so fifteen make 405
    // bytes or 210 characters. Both are longer than the 200 characters that are quoted.
    std::string words, unbroken;
    while (words.size() < 400) words += "Сервис временно недоступен, попробуйте позже. ";
    while (unbroken.size() < 400) unbroken += "ОшибкаСервера_";
    // Plays one failed sign-in per text in the same window, so it serves the account pane and the
    // onboarding alike. The two screenshots differ by the suffix.
    const auto signInFails = [&](QWidget& window, const std::string& screenshot) {
        for (const auto& [body, name] :
             {std::pair{words, "-words"}, std::pair{unbroken, "-unbroken"}}) {
            SCOPED_TRACE(name);
            server.setReply("/api/auth/request-code", {503, body});
            auto* field = window.findChild<QLineEdit*>("phoneField");
            ASSERT_NE(field, nullptr);
            // The number typed for the text before is still in the field and would run together
            // with the new one.
            field->clear();
            QTest::keyClicks(field, "89991234567");
            auto* getCode = window.findChild<QAbstractButton*>("getCodeButton");
            ASSERT_NE(getCode, nullptr);
            const int before = static_cast<int>(server.received("/api/auth/request-code").size());
            QTest::mouseClick(getCode, Qt::LeftButton);
            // The error line may still be up from the text before, so its being visible proves
            // nothing alone; a request beyond the count taken before the click must have come in
            // too. Qt's events are handled inside the condition because the fake queue does not
            // run them.
            ASSERT_TRUE(fake.queue().runUntil([&] {
                QApplication::processEvents();
                auto* line = window.findChild<QWidget*>("errorLine");
                return static_cast<int>(server.received("/api/auth/request-code").size()) >
                           before &&
                       line && line->isVisible();
            }));
            settle();
            auto* error = window.findChild<QLabel*>("errorText");
            ASSERT_NE(error, nullptr);
            // text().size() counts characters here, not bytes, as a Cyrillic letter is one unit in
            // a QString.
            EXPECT_GE(error->text().size(), 200);
            EXPECT_GE(error->height(), 2 * error->fontMetrics().height()) << "wrapped over lines";
            // Lays the text out again at the label's width, with a height that sets no limit. A
            // run that cannot be broken makes the rectangle wider than the label, which the
            // label's own geometry would not show.
            const QRect laidOut = error->fontMetrics().boundingRect(
                QRect(0, 0, error->width(), 10000), Qt::TextWordWrap, error->text());
            EXPECT_LE(laidOut.width(), error->width()) << "no line runs past the label's edge";
            const auto cuts = test::cutTexts(window);
            EXPECT_TRUE(cuts.empty()) << joined(cuts);
            test::saveScreenshot(window, (screenshot + name).c_str());
        }
    };
    {
        SCOPED_TRACE("account pane");
        QWidget& window = mainWindow(minimumSize);
        showSection(MainSection::account);
        signInFails(window, "sign-in-long-error");
    }
    {
        SCOPED_TRACE("onboarding");
        WelcomeWindow& window = welcomeWindow();
        // The wizard does not leave the use cases until one is chosen, so one is set before the
        // three steps that lead to the sign-in.
        delegate->appState()->settings()->setUseCases({UseCase::writing});
        for (int step = 0; step < 3; ++step) advance(window);
        signInFails(window, "onboarding-sign-in-long-error");
    }
}

// A second click where "Получить код" was must hit it again: the error line that comes up under
// the form moves nothing above it, unless the form would then run out of its room, and then no
// further than that (mended: it moved up by half the error line or more, whatever its length).
TEST_F(WindowsLookTest, TheSignInErrorLineLeavesGetCodeWhereItWas) {
    std::string longError;
    while (longError.size() < 400) longError += "Сервис временно недоступен, попробуйте позже. ";
    // From one short line to several wrapped ones, so that the form grows by different amounts;
    // the last is longer than the part that is quoted.
    const std::string errors[] = {"Too many requests",
                                  "Слишком много запросов с этого номера, подожди минуту.",
                                  "Сервис временно недоступен, попробуйте позже. Мы уже чиним его, "
                                  "спасибо за терпение и понимание.",
                                  longError};
    // `room`: what the form is laid out in, when it may not run past its bottom.
    const auto getCodeStaysAfterErrors = [&](QWidget& window, QWidget* form, QWidget* room,
                                             const std::string& screenshot) {
        test::saveScreenshot(window, (screenshot + "-before").c_str());
        auto* getCode = window.findChild<QAbstractButton*>("getCodeButton");
        ASSERT_NE(getCode, nullptr);
        // Taken once, before any error. Each text is compared with this same place, so small
        // shifts cannot add up unnoticed from one error to the next.
        const QPoint before = getCode->mapToGlobal(QPoint(0, 0));
        // The form's top before it grows. Together with its later height it tells where its bottom
        // would be if the form had stayed in place.
        const int formTop = room ? form->mapTo(room, QPoint(0, 0)).y() : 0;
        for (const std::string& body : errors) {
            SCOPED_TRACE(body.size());
            server.setReply("/api/auth/request-code", {429, body});
            auto* field = window.findChild<QLineEdit*>("phoneField");
            ASSERT_NE(field, nullptr);
            field->clear();
            QTest::keyClicks(field, "89991234567");
            // As in the test above, a rise in this count tells the new answer from an error line
            // that is still showing.
            const auto sent = server.received("/api/auth/request-code").size();
            QTest::mouseClick(getCode, Qt::LeftButton);
            ASSERT_TRUE(fake.queue().runUntil([&] {
                QApplication::processEvents();
                auto* line = window.findChild<QWidget*>("errorLine");
                return server.received("/api/auth/request-code").size() > sent && line &&
                       line->isVisible();
            }));
            settle();
            // With the form's top at 100, a height of 350 and a room of 420, the bottom would be
            // at 450, so the button has to be exactly 30 px higher. If the form still fits, the
            // overflow is 0 and the button may not move.
            const int overflow = room ? std::max(0, formTop + form->height() - room->height()) : 0;
            EXPECT_EQ(getCode->mapToGlobal(QPoint(0, 0)), before - QPoint(0, overflow));
            if (room) {
                // Moving up is not enough by itself: the form's bottom must also end inside the
                // room.
                EXPECT_LE(form->mapTo(room, QPoint(0, form->height())).y(), room->height());
            }
            test::saveScreenshot(window, (screenshot + "-" + std::to_string(body.size())).c_str());
        }
    };
    {
        SCOPED_TRACE("onboarding");
        WelcomeWindow& window = welcomeWindow();
        delegate->appState()->settings()->setUseCases({UseCase::writing});
        for (int step = 0; step < 3; ++step) advance(window);
        auto* step = dynamic_cast<LoginStep*>(window.view()->stepContent());
        ASSERT_NE(step, nullptr);
        ASSERT_NE(step->signInForm(), nullptr);
        // The step is the room here, as the form has to stay within it.
        getCodeStaysAfterErrors(window, step->signInForm(), step, "onboarding-sign-in-error");
    }
    {
        SCOPED_TRACE("account pane");
        QWidget& window = mainWindow(minimumSize);
        showSection(MainSection::account);
        // No room is given, so the overflow counts as 0 and the button has to keep its place for
        // each text, the longest included.
        getCodeStaysAfterErrors(window, nullptr, nullptr, "sign-in-error");
    }
}

// Mended: the hint broke "+1 415 555 1234" across two lines in the onboarding.
TEST_F(WindowsLookTest, ThePhoneHintNeverBreaksInsideAnExampleNumber) {
    // Breaks the label's text as a word-wrapping label of this font and width does, and returns
    // the offset at which each line begins.
    auto lineStarts = [](const QLabel& label) {
        QTextLayout layout(label.text(), label.font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        std::vector<int> starts;
        layout.beginLayout();
        // A line needs its width before the next one is made, since that decides where the next
        // one starts. createLine() gives an invalid line once the text is used up.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(label.width());
            starts.push_back(line.textStart());
        }
        layout.endLayout();
        return starts;
    };
    WelcomeWindow& onboarding = welcomeWindow();
    delegate->appState()->settings()->setUseCases({UseCase::writing});
    for (int step = 0; step < 3; ++step) advance(onboarding);
    QWidget& main = mainWindow(minimumSize);
    showSection(MainSection::account);
    // Both windows show the hint, at different widths, so it can break at different places.
    for (QWidget* window : {static_cast<QWidget*>(&onboarding), &main}) {
        auto* hint = window->findChild<QLabel*>("phoneHint");
        ASSERT_NE(hint, nullptr);
        // Where each number sits, whatever kinds of space and hyphen it is written with.
        QString text = hint->text();
        // One character is replaced by one, so offsets in `text` still match the line starts taken
        // from the label's own text.
        text.replace(QChar(0xA0), ' ').replace(QChar(0x2011), '-');
        for (const char* number : {"+7 (999) 123-45-67", "+1 415 555 1234"}) {
            SCOPED_TRACE(number);
            const int start = text.indexOf(QString::fromUtf8(number));
            ASSERT_GE(start, 0);
            // A line may begin with the number but not within it. For "+1 415 555 1234", 15
            // characters found at offset 20, starts from 21 to 34 fail, while 20 and 35 are
            // allowed.
            for (const int lineStart : lineStarts(*hint))
                EXPECT_FALSE(lineStart > start && lineStart < start + int(std::strlen(number)))
                    << "a line starts inside the number";
        }
    }
}

TEST_F(WindowsLookTest, EveryStepOfTheOnboardingFitsAndItsTextsShowInFull) {
    WelcomeWindow& window = welcomeWindow();
    WelcomeView& view = *window.view();
    delegate->appState()->settings()->setUseCases({UseCase::writing});
    for (int step = 0; step < WelcomeWizard::totalSteps; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        settle();
        // Ties the trace to the step that really shows: if an advance did not go through, the test
        // stops here and does not measure the same step twice.
        ASSERT_EQ(view.wizard().step(), step);
        QWidget* content = view.stepContent();
        // The step fits the room above the footer: nothing is squeezed below its least size.
        EXPECT_GE(content->height(), content->minimumSizeHint().height());
        const auto cuts = test::cutTexts(window);
        EXPECT_TRUE(cuts.empty()) << joined(cuts);
        test::saveScreenshot(window, ("onboarding-step-" + std::to_string(step)).c_str());
        if (step + 1 < WelcomeWizard::totalSteps) advance(window);
    }
}

// Tab visits every control of a view in reading order, each shows the theme's ring, and Space
// presses the one that has the focus.
void expectKeyboardReachesEveryControl(QWidget& window) {
    // Walking the chain leaves the focus on another widget than before, so callers set the focus
    // themselves afterwards.
    const auto chain = test::tabChain(window);
    std::vector<std::string> missing;
    // Goes from the controls to the chain and not the other way round: Tab may stop at other
    // widgets as well, such as a list.
    for (QWidget* control : test::controls(window)) {
        if (std::find(chain.begin(), chain.end(), control) == chain.end())
            missing.push_back(test::describe(control));
    }
    EXPECT_TRUE(missing.empty()) << "not reached with Tab:" << joined(missing);
    EXPECT_EQ(test::readingOrderBreak(chain), "");
    // The ring belongs to the application and not to a window, so one object is looked up by name
    // and asked which widget it marks.
    auto* ring =
        dynamic_cast<FocusRing*>(qApp->findChild<QObject*>(FocusRing::objectNameInApplication));
    ASSERT_NE(ring, nullptr);
    for (QWidget* widget : chain) {
        // The reason matters: the ring follows focus that comes from the keyboard, and focus set
        // with a mouse reason would show none.
        widget->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(ring->target(), widget) << test::describe(widget);
        EXPECT_EQ(test::ringFault(*widget), "") << test::describe(widget);
    }
}

TEST_F(WindowsLookTest, EveryControlOfTheMainWindowIsReachedWithTabInReadingOrderWithARing) {
    QWidget& window = mainWindow(defaultSize);
    for (const auto& [section, name] : sections) {
        SCOPED_TRACE(name);
        showSection(section);
        // The window stays the same for all sections, so each check starts with whatever focus the
        // section before has left.
        expectKeyboardReachesEveryControl(window);
    }
}

TEST_F(WindowsLookTest, TheOnboardingCanBePassedWithTheKeyboardAlone) {
    WelcomeWindow& window = welcomeWindow();
    WelcomeView& view = *window.view();
    // These steps are left by keys alone; the wizard is not moved by advance() until the loop
    // after this one.
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        expectKeyboardReachesEveryControl(window);
        if (step == 2) {
            // No case chosen yet: Return does nothing until a tile is chosen with Space.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            settle();
            ASSERT_EQ(view.wizard().step(), 2);
            UseCaseTile* tile = nullptr;
            // Takes the first tile found; which case it stands for does not matter, as one choice
            // is enough to go on.
            for (auto* widget : window.findChildren<QWidget*>())
                if (!tile) tile = dynamic_cast<UseCaseTile*>(widget);
            ASSERT_NE(tile, nullptr);
            tile->setFocus(Qt::TabFocusReason);
            QTest::keyClick(tile, Qt::Key_Space);
            settle();
            // The settings held no case before, so exactly one shows that Space chose the tile and
            // did not press it twice.
            EXPECT_EQ(delegate->appState()->settings()->useCases().get().size(), 1u);
        }
        // Tab's last stop is the primary button; Return presses it.
        window.view()->primaryButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        settle();
        EXPECT_EQ(view.wizard().step(), step + 1);
    }
    // From the sign-in on, the keyboard checks go on as before, but advance() moves the wizard
    // directly. The last step is checked and not left.
    for (int step = 3; step < WelcomeWizard::totalSteps; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        expectKeyboardReachesEveryControl(window);
        if (step + 1 < WelcomeWizard::totalSteps) advance(window);
    }
}

// Mended: the first step's one button, focused when the window opened, showed no ring on Tab.
TEST_F(WindowsLookTest, TabShowsTheRingAlsoWhereTheFocusStaysOnTheOnlyControl) {
    WelcomeWindow& window = welcomeWindow();
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QPushButton* next = window.view()->primaryButton();
    // Stands for the focus a window gives to a control when it opens, which must not bring up a
    // ring.
    next->setFocus(Qt::ActiveWindowFocusReason);
    auto* ring =
        dynamic_cast<FocusRing*>(qApp->findChild<QObject*>(FocusRing::objectNameInApplication));
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->target(), nullptr) << "no ring before the keyboard is used";
    // With a single control the focus stays where it is, so there is no change of focus to react
    // to: the key press itself has to bring up the ring.
    QTest::keyClick(next, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), next);
    EXPECT_EQ(ring->target(), next);
}

// Rings follow the keyboard only. Mended: "Дальше" clicked into the use cases, which it cannot
// leave before one is chosen, handed its focus to the first tile with a ring.
TEST_F(WindowsLookTest, ClicksLeaveNoRingAndTheNextTabShowsOne) {
    WelcomeWindow& window = welcomeWindow();
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    advance(window);
    auto* ring =
        dynamic_cast<FocusRing*>(qApp->findChild<QObject*>(FocusRing::objectNameInApplication));
    ASSERT_NE(ring, nullptr);
    // Sends the click to the native window and not to the widget, so Qt finds the control under
    // the point and moves the focus as it does for a real mouse.
    const auto click = [&](QWidget* control) {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                          control->mapTo(&window, control->rect().center()));
        fake.queue().advance(0.5);  // past the step's slide
        settle();
    };
    click(window.view()->primaryButton());
    // One advance led to step 1 and the click to step 2, the use cases, where no case is chosen
    // yet.
    ASSERT_EQ(window.view()->wizard().step(), 2);
    EXPECT_EQ(ring->target(), nullptr) << "after the click on \"Дальше\"";
    test::saveScreenshot(window, "onboarding-use-cases-after-a-click");
    auto* useCases = dynamic_cast<UseCasesStep*>(window.view()->stepContent());
    ASSERT_NE(useCases, nullptr);
    for (const UseCase useCase : allUseCases) {
        UseCaseTile* tile = useCases->tile(useCase);
        click(tile);
        // Asserted so that the missing ring means something: the tile does have the focus, it just
        // got it from the mouse.
        ASSERT_EQ(QApplication::focusWidget(), tile);
        EXPECT_EQ(ring->target(), nullptr) << "after a click on a tile";
    }
    // The focus was last set by a click, so this also shows that one Tab is enough to go back to
    // showing rings.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(ring->target(), QApplication::focusWidget());
    settle();
    test::saveScreenshot(window, "onboarding-use-cases-after-tab");
    // From the keyboard, the focus a disabled button hands on keeps its ring.
    delegate->appState()->settings()->setUseCases({});
    settle();
    window.view()->wizard().back();
    fake.queue().advance(0.5);
    settle();
    // The same way into the use cases as before, this time with focus and press both from the
    // keyboard. The ring is asserted first, so that there is one to carry over.
    window.view()->primaryButton()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(ring->target(), window.view()->primaryButton());
    QTest::keyClick(window.view()->primaryButton(), Qt::Key_Space);
    fake.queue().advance(0.5);
    settle();
    ASSERT_EQ(window.view()->wizard().step(), 2);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_NE(ring->target(), nullptr);
    EXPECT_EQ(ring->target(), QApplication::focusWidget());
}

TEST_F(WindowsLookTest, FocusRingIsDrawnInTheThemeAroundTheFocusedControl) {
    WelcomeWindow& window = welcomeWindow();
    QPushButton* next = window.view()->primaryButton();
    (void)test::tabChain(window);
    next->setFocus(Qt::TabFocusReason);
    settle();
    const QImage picture = window.grab().toImage();
    // Just outside the button's left end, in the middle of its height: the ring's stroke.
    const QPoint left = next->mapTo(&window, QPoint(-FocusRing::gap + 1, next->height() / 2));
    const QColor ring = picture.pixelColor(left);
    // Two loose bounds in place of an exact colour, since the stroke's edge is blended with the
    // background: red has to be strong and clearly above blue.
    EXPECT_GT(ring.red(), 180) << "coral";
    EXPECT_GT(ring.red() - ring.blue(), 60) << "coral";
    // Setting the focus on a widget that already has it does nothing, so it is cleared first;
    // otherwise the mouse reason would never arrive.
    next->clearFocus();
    next->setFocus(Qt::MouseFocusReason);
    settle();
    EXPECT_NE(window.grab().toImage().pixelColor(left), ring) << "a click shows no ring";
}

TEST_F(WindowsLookTest, StockControlsWearTheTheme) {
    ASSERT_NE(dynamic_cast<ThemeStyle*>(QApplication::style()), nullptr);
    // Scroll bars: thin, no arrow buttons, no thumb where nothing scrolls.
    QWidget& window = mainWindow(minimumSize);
    showSection(MainSection::settings);
    // The least window size is used so that the settings are taller than their area and the bar
    // has something to scroll.
    auto* scroll = test::mainViewOf(window)->content()->currentScrollArea();
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->width(), ThemeStyle::scrollBarExtent);
    // Filled by hand from the bar's own values, as the bar's method for it is protected. An empty
    // rectangle for the add and subtract parts means the style leaves no place for arrows.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.pageStep = bar->pageStep();
    option.sliderPosition = 0;
    for (const auto part : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
        EXPECT_TRUE(
            bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar).isEmpty());
    const QImage barPicture = bar->grab().toImage();
    // The pane has not been scrolled, so the thumb is at the top: y = 10 hits it, and 4 px above
    // the bottom hits the bare track. The second picture point would be wrong for a bar scrolled
    // to its end.
    const QColor thumb = barPicture.pixelColor(bar->width() / 2, 10);
    const QColor track = barPicture.pixelColor(bar->width() / 2, bar->height() - 4);
    EXPECT_GT(thumb.lightness(), track.lightness() + 20) << "a light thumb on a clear track";
    test::saveScreenshot(window, "main-window-settings-minimum");

    // Push buttons are capsules: the accent's for the default one, clear at the round ends.
    WelcomeWindow& welcome = welcomeWindow();
    QPushButton* next = welcome.view()->primaryButton();
    const QImage button = next->grab().toImage();
    // Three pixels below the top edge is above the text, so the middle of the button shows its
    // plain fill.
    const QColor middle = button.pixelColor(next->width() / 2, 3);
    EXPECT_EQ(middle.rgb(), systemAccent().rgb());
    // The corner lies outside the round end, so it must not have the accent's colour.
    const QColor corner = button.pixelColor(0, 0);
    EXPECT_NE(corner.rgb(), systemAccent().rgb()) << "rounded, not square";

    // Mended: a menu's disabled header carried a light etched copy under its grey text.
    QMenu menu;
    QAction* header = menu.addAction("Tessik · 0 ø · 0 req");
    header->setEnabled(false);
    menu.addAction("Главная");
    menu.adjustSize();
    const QImage menuPicture = menu.grab().toImage();
    const QRect headerRect = menu.actionGeometry(header);
    // The palette's own grey is the measure. Smoothed letter edges lie between the text and the
    // background, so anything clearly lighter comes from a second copy of the text.
    const int greyText = menu.palette().color(QPalette::Disabled, QPalette::Text).lightness();
    int lightest = 0;
    for (int y = headerRect.top(); y <= headerRect.bottom(); ++y)
        for (int x = headerRect.left(); x <= headerRect.right(); ++x)
            lightest = std::max(lightest, menuPicture.pixelColor(x, y).lightness());
    EXPECT_LE(lightest, greyText + 10) << "nothing lighter than the grey text";

    // A text field is a rounded faint box, not Fusion's sunken frame.
    QLineEdit field;
    field.setPlaceholderText("sk-or-v1-…");
    field.resize(220, field.sizeHint().height());
    // The box is painted over a background of a known colour, so a corner pixel that shows this
    // colour was left out by the box.
    QPalette palette = field.palette();
    palette.setColor(QPalette::Base, themeBackground());
    field.setPalette(palette);
    field.setAutoFillBackground(true);
    const QImage box = field.grab().toImage();
    EXPECT_EQ(box.pixelColor(0, 0).rgb(), themeBackground().rgb()) << "a round corner";
    // x = 110 is the middle of the 220 px, far from the round ends, so this reads the fill. It has
    // to be lighter than the background, however faintly.
    EXPECT_GT(box.pixelColor(110, field.height() / 2).lightness(), themeBackground().lightness())
        << "a faint white fill";
    EXPECT_GE(field.height(), QFontMetrics(field.font()).height() + 8);

    // Mended: tooltips were the system's light yellow boxes.
    QToolTip::showText(QPoint(40, 40), "Скопировать текст");
    QWidget* tip = nullptr;
    // The tip is Qt's own private widget, so it is found among the top-level windows by its class
    // name, and waited for because it need not be up at once.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (auto* widget : QApplication::topLevelWidgets())
            if (widget->inherits("QTipLabel") && widget->isVisible()) tip = widget;
        return tip != nullptr;
    }));
    const QImage tipPicture = tip->grab().toImage();
    // Three pixels from the left edge is still beside the text, so this is the tip's background.
    EXPECT_LT(tipPicture.pixelColor(3, tip->height() / 2).lightness(), 40) << "a dark tip";
    int lightestText = 0;
    // Scans one row through the middle of the tip, which crosses the letters; the lightest pixel
    // on it belongs to the text.
    for (int x = 0; x < tipPicture.width(); ++x)
        lightestText =
            std::max(lightestText, tipPicture.pixelColor(x, tip->height() / 2).lightness());
    EXPECT_GT(lightestText, 180) << "with light text";
    test::saveScreenshot(*tip, "tooltip");
    // The tip is a window of its own and would otherwise stay up during the checks that follow.
    QToolTip::hideText();

    // Mended: "Удалить навсегда" looked like any other button.
    QPushButton keep("Отмена"), destroy("Удалить навсегда");
    // The mark is a dynamic property that the style reads when it draws, so it is set before the
    // button is first grabbed.
    destroy.setProperty(platform::QtAlerts::destructiveProperty, true);
    // Returns the largest lead of red over the stronger of green and blue. A pixel of 230, 80, 70
    // gives 150, while any grey gives 0, so light text on the plain button does not count as red.
    auto redness = [](QPushButton& button) {
        button.adjustSize();
        const QImage picture = button.grab().toImage();
        int most = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                most = std::max(most, c.red() - std::max(c.green(), c.blue()));
            }
        return most;
    };
    EXPECT_GT(redness(destroy), 120) << "red text";
    EXPECT_LT(redness(keep), 40);
    test::saveScreenshot(destroy, "button-destructive");

    // Mended: the quit alert's checkbox was hardly visible on the dark window.
    QWidget panel;
    panel.setAutoFillBackground(true);
    auto* checkbox = new QCheckBox("Не спрашивать в следующий раз", &panel);
    checkbox->adjustSize();
    // The panel is 8 px larger than the checkbox, which sits at 4, 4. This leaves a margin of 4 px
    // on each side, and a checkbox pixel is found 4 px further right and down in the panel's
    // picture.
    panel.resize(checkbox->size() + QSize(8, 8));
    checkbox->move(4, 4);
    QStyleOptionButton boxOption;
    boxOption.initFrom(checkbox);
    const QRect indicator =
        checkbox->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &boxOption, checkbox);
    // Both states are tried because they are drawn differently: without a tick, the box's outline
    // alone has to stand out.
    for (const bool checked : {false, true}) {
        checkbox->setChecked(checked);
        const QImage picture = panel.grab().toImage();
        const QColor background = panel.palette().color(QPalette::Window);
        int brightest = 0;
        // Takes the largest difference in lightness from the window's background, in either
        // direction, so a dark mark would count as well as a light one.
        for (int y = indicator.top(); y <= indicator.bottom(); ++y)
            for (int x = indicator.left(); x <= indicator.right(); ++x)
                brightest =
                    std::max(brightest, std::abs(picture.pixelColor(x + 4, y + 4).lightness() -
                                                 background.lightness()));
        EXPECT_GT(brightest, 90) << (checked ? "on" : "off") << ": the box stands out";
        test::saveScreenshot(panel, checked ? "checkbox-on" : "checkbox-off");
    }
}

// The entry's text in the detail: a joined sequence is one colour glyph, as wide as a single
// emoji, and a heart with its selector is the red emoji, not the text font's outline.
TEST_F(WindowsLookTest, TheDetailShowsJoinedEmojiAsOneColourGlyph) {
    // Measures what is drawn: how many pixels are strongly coloured, and how wide the drawing is
    // from its leftmost to its rightmost pixel. Ink from x = 12 to x = 31 is 20 wide.
    const auto inkOf = [](QTextEdit& body) {
        const QImage image = body.viewport()->grab().toImage();
        // The edges start beyond the picture on the opposite sides, so the first ink pixel sets
        // both.
        int coloured = 0, left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The background is dark, so pixels this dark are not ink. Grey or white ink
                // counts for the width, but not as colour.
                if (c.value() < 90) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                if (c.hsvSaturation() > 90) ++coloured;
            }
        }
        return std::pair{coloured, right - left + 1};
    };
    QTextEdit* body = nullptr;
    std::pair<int, int> single;
    // The thumb comes first because it is the measure for the others. The flag is several code
    // points joined into one sign, and the heart is a text character followed by the emoji
    // selector.
    for (const char* text : {"👍", "🏳️‍🌈", "❤️"}) {
        SCOPED_TRACE(text);
        // Set before mainWindow() is called, which then finds the history filled and leaves this
        // single entry in place.
        delegate->appState()->history()->entries =
            std::vector<HistoryEntry>{test::makeEntry(text, std::chrono::system_clock::now())};
        mainWindow(defaultSize);
        settle();
        body = test::mainViewOf(*delegate->mainWindow()->window())->home()->detail()->body();
        // The selector is taken out on both sides, so the comparison holds whether or not the
        // document keeps it.
        ASSERT_EQ(body->toPlainText().remove(QChar(0xFE0F)),
                  QString::fromUtf8(text).remove(QChar(0xFE0F)));
        const auto ink = inkOf(*body);
        if (std::string(text) == "👍") {
            single = ink;
            continue;
        }
        // A text font's outline in the body's colour would have next to no saturated pixels; a
        // third of the thumb's count leaves room for other shapes and for the flag's white part.
        EXPECT_GT(ink.first, single.first / 3) << "in colour";
        // With a thumb 20 px wide, up to 26 px pass. A flag and a rainbow drawn side by side would
        // take about 40.
        EXPECT_LE(ink.second, single.second * 13 / 10) << "one glyph wide";
    }
}

// Pictures to look at: the main window at a laptop's size and at its least, and the settings
// with their scroll bar and a focus ring showing.
TEST_F(WindowsLookTest, ScreenshotsOfTheMainWindowAtItsSizesWithBarAndRing) {
    for (const auto& [size, name] : {std::pair{QSize(1366, 768), "main-window-1366x768"},
                                     std::pair{minimumSize, "main-window-minimum"}}) {
        QWidget& window = mainWindow(size);
        showSection(MainSection::home);
        test::saveScreenshot(window, name);
    }
    QWidget& window = mainWindow(minimumSize);
    showSection(MainSection::settings);
    const auto chain = test::tabChain(window);
    // The first control of the pane, below the top bar's tabs and the status pill.
    auto* pane = test::mainViewOf(window)->content()->currentPane();
    QWidget* first = nullptr;
    for (QWidget* widget : chain)
        if (!first && pane->isAncestorOf(widget)) first = widget;
    ASSERT_NE(first, nullptr);
    first->setFocus(Qt::TabFocusReason);
    // Asks for the scrolling outright, so the picture holds the control and its ring wherever the
    // walk through the chain left the pane.
    test::mainViewOf(window)->content()->currentScrollArea()->ensureWidgetVisible(first);
    settle();
    auto* ring =
        dynamic_cast<FocusRing*>(qApp->findChild<QObject*>(FocusRing::objectNameInApplication));
    EXPECT_EQ(ring->target(), first);
    EXPECT_TRUE(
        test::mainViewOf(window)->content()->currentScrollArea()->verticalScrollBar()->isVisible());
    test::saveScreenshot(window, "settings-focus-ring");
}

// Screens from a small laptop's up, at the scale factors desktops offer: the free area in the
// program's logical pixels, as Qt reports it (the whole screen: the tray host reserves nothing).
struct Screen {
    // The size in real pixels; dividing by `scale` gives the logical size that windows are placed
    // in.
    QSize pixels;
    double scale;
    // Fractions are dropped: 1366x768 at 1.5 gives 910x512.
    QRect available() const {
        return {0, 0, static_cast<int>(pixels.width() / scale),
                static_cast<int>(pixels.height() / scale)};
    }
};
std::vector<Screen> screens() {
    std::vector<Screen> all;
    // Eight sizes at four scales give 32 screens, down to 640x360 logical pixels for 1280x720 at
    // 2.
    for (const QSize pixels :
         {QSize(1280, 720), QSize(1280, 800), QSize(1366, 768), QSize(1440, 900), QSize(1600, 900),
          QSize(1920, 1080), QSize(2560, 1440), QSize(3840, 2160)})
        for (const double scale : {1.0, 1.25, 1.5, 2.0}) all.push_back({pixels, scale});
    return all;
}

// What a window manager adds around a window at most: a title bar of 32 above and a border of 8
// at the sides and below.
QRect withFrame(const QRect& window) {
    // Negative values move the left and top edges outwards, so a window of 1240x820 takes 1256x860
    // with its frame.
    return window.adjusted(-8, -32, 8, 8);
}

TEST_F(WindowsLookTest, OurWindowsFitEveryScreenAboveTheHudAndKeepTheirSizeWhereThereIsRoom) {
    const int band = hudBandHeight();
    // The tallest face the HUD shows during a dictation: the processing cat with its slow line.
    EXPECT_GE(band, 6 + 65) << "at least the loudest recording cat's panel and its lift";
    const QSize welcomeSize(WelcomeView::width, WelcomeView::height);
    for (const Screen& screen : screens()) {
        const QRect available = screen.available();
        SCOPED_TRACE(testing::Message()
                     << screen.pixels.width() << "x" << screen.pixels.height() << " at "
                     << screen.scale << ": " << available.width() << "x" << available.height());
        // QRect's bottom() is the last row inside, hence the 1. At 512 px of height and a band of
        // 80, the HUD starts at 511 + 1 - 80 = 432.
        const QRect hud(available.left(), available.bottom() + 1 - band, available.width(), band);
        const QRect room = windowRoom(available, band);
        // The main window may shrink to its least size; the onboarding has one size, which serves
        // as both.
        for (const auto& [preferred, minimum] :
             {std::pair{defaultSize, minimumSize}, std::pair{welcomeSize, welcomeSize}}) {
            const auto placement = placeWindow(room, preferred, minimum);
            const QRect framed = withFrame(placement.frame);
            // The room handed to placeWindow() has to leave space for a frame the program does not
            // draw, so the framed rectangle is tested and not the window's own.
            EXPECT_TRUE(available.contains(framed))
                << "frame " << framed.x() << "," << framed.y() << " " << framed.width() << "x"
                << framed.height();
            EXPECT_FALSE(framed.intersects(hud))
                << "frame bottom " << framed.bottom() << ", HUD from " << hud.top();
            // On a small screen the minimum has to give way with the window, or the window would
            // grow back over the edge. A frame of 894x400 lowers 1100x700 to 894x400, side by side
            // for width and height.
            EXPECT_EQ(placement.minimum, minimum.boundedTo(placement.frame.size()));
            // Where the screen has the room, the window has its own size or its least.
            const QSize needed = withFrame(QRect(QPoint(0, 0), minimum)).size() + QSize(0, band);
            if (available.width() >= needed.width() && available.height() >= needed.height()) {
                EXPECT_EQ(placement.minimum, minimum);
                EXPECT_TRUE(placement.frame.width() >= minimum.width() &&
                            placement.frame.height() >= minimum.height());
            }
            // More room must not make a window larger than it prefers to be.
            EXPECT_TRUE(placement.frame.width() <= preferred.width() &&
                        placement.frame.height() <= preferred.height());
            // One pixel is allowed because an odd remainder cannot be split evenly between the two
            // sides.
            EXPECT_LE(std::abs(placement.frame.center().x() - available.center().x()), 1)
                << "centred";
        }
    }

    // The real window on the test screen.
    TaskbarPresence presence;
    // A controller of the test's own, so the window is placed afresh by show() and has not been
    // resized by other helpers.
    MainWindowController controller(delegate->appState(), nullptr, presence, {});
    controller.show();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(available.contains(controller.window()->geometry()))
        << "on a " << available.width() << "x" << available.height() << " screen";
}

// Mended: at 1920x1080 and scale 1.5 the cards' titles were cut ("Слов вс…"), and the 620x580
// onboarding left its buttons off a 1366x768 screen at 1.5.
TEST_F(WindowsLookTest, AtEveryPlacementTextsShowInFullOrScrollAndTheOnboardingsButtonsShow) {
    delegate->appState()->settings()->setPreset(PipelinePreset::local);
    // Large screens lead to the same window sizes, so each distinct size is kept once and laid out
    // once.
    std::vector<QSize> mainSizes, welcomeSizes;
    for (const Screen& screen : screens()) {
        const QRect room = windowRoom(screen.available(), hudBandHeight());
        const QSize mainSize = placeWindow(room, defaultSize, minimumSize).frame.size();
        if (std::find(mainSizes.begin(), mainSizes.end(), mainSize) == mainSizes.end())
            mainSizes.push_back(mainSize);
        const QSize welcome(WelcomeView::width, WelcomeView::height);
        const QSize welcomeSize = placeWindow(room, welcome, welcome).frame.size();
        if (std::find(welcomeSizes.begin(), welcomeSizes.end(), welcomeSize) == welcomeSizes.end())
            welcomeSizes.push_back(welcomeSize);
    }
    for (const QSize size : mainSizes) {
        QWidget& window = mainWindow(size);
        // The window's own minimum, or the one from the turn before, would refuse a smaller size,
        // so mainWindow() may have fallen short of it. The minimum is lowered first and the size
        // is set again.
        window.setMinimumSize(size);
        window.resize(size);
        settle();
        expectEverySectionShowsInFull(window, size);
        if (size == mainSizes.back()) test::saveScreenshot(window, "main-window-smallest-room");
    }

    WelcomeWindow& welcome = welcomeWindow();
    WelcomeView& view = *welcome.view();
    advance(welcome);  // "Назад" shows from the second step on
    for (const QSize size : welcomeSizes) {
        // Uses the window's own method and not resize(), as the placement has to bring the
        // window's minimum down along with its size.
        welcome.place(QRect(QPoint(0, 0), size));
        settle();
        SCOPED_TRACE(testing::Message()
                     << "onboarding at " << size.width() << "x" << size.height());
        ASSERT_EQ(welcome.size(), size);
        for (QPushButton* button : {view.backButton(), view.primaryButton()}) {
            // The button's place is mapped to the window, since its own coordinates are relative
            // to its parent. Being visible is not enough: a button beyond the window's edge still
            // counts as visible to Qt.
            const QRect inWindow(button->mapTo(&welcome, QPoint(0, 0)), button->size());
            EXPECT_TRUE(button->isVisible() && welcome.rect().contains(inWindow))
                << button->text().toStdString();
        }
        // What is merely scrolled away does not count as cut here, so a step may scroll where the
        // room is too small for it.
        const auto cuts = test::cutTexts(welcome);
        EXPECT_TRUE(cuts.empty()) << joined(cuts);
    }
    test::saveScreenshot(welcome, "onboarding-smallest-room");
}

}  // namespace
}  // namespace drav
