/*
 * Runs the main window as real Qt widgets on an offscreen platform and checks its geometry,
 * painting, animation, input and page loading. A test fills the AppState, or a database from which
 * a new AppState is loaded, then builds a window through the fixture, acts on it and calls settle,
 * since changes reach the widgets only when the event loop runs. Painting is judged from grabbed
 * images and from event filters that record repainted areas. The glow advances on the fake
 * platform's queue and Qt animations on a hand-driven time source where a test needs exact steps.
 * Screenshots are saved along the way but compared with nothing.
 */
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QDir>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <cmath>
#include <filesystem>
#include <optional>

#include "account/AccountStore.h"
#include "history/HistoryStore.h"
#include "history/Insights.h"
#include "history/InsightsStore.h"
#include "tests/core/DictationFixture.h"
#include "tests/history/HistoryTestSupport.h"
#include "ui/main/BarPieces.h"
#include "ui/main/BigMicButton.h"
#include "ui/main/DetailCard.h"
#include "ui/main/Halo.h"
#include "ui/main/HistoryListView.h"
#include "ui/main/HomeSection.h"
#include "ui/main/MainViewWidget.h"
#include "ui/main/MainWindowHost.h"
#include "ui/main/SectionContent.h"
#include "ui/main/StatCard.h"

namespace drav {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test::makeEntry;
using Kind = HistoryListView::Kind;

// One QApplication for the binary, ended before exit.
class ApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // A platform chosen in the environment wins, so the tests can also be watched on a real
        // display. The variable has to be set before QApplication is constructed, as the platform
        // plugin is picked there.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
        // The shell's look: Fusion with a dark palette.
        QApplication::setStyle("Fusion");
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(30, 30, 34));
        dark.setColor(QPalette::Base, QColor(24, 24, 28));
        dark.setColor(QPalette::Button, QColor(40, 40, 46));
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::Text, Qt::white);
        dark.setColor(QPalette::ButtonText, Qt::white);
        QApplication::setPalette(dark);
    }
    void TearDown() override { app_.reset(); }

private:
    // QApplication keeps a reference to argc and uses argv for its whole life, so both are members
    // rather than locals of SetUp. The name takes 12 characters and a terminating zero, hence 13.
    int argc_ = 1;
    char name_[13] = "test_ui_main";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, so it must not be deleted here; the variable exists only to make the call happen.
[[maybe_unused]] testing::Environment* const applicationEnvironment =
    testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Animation time that moves only when the test moves it.
class SteppedAnimationTime : public QAnimationDriver {
public:
    // Installing makes this the driver for Qt animations in the whole process, so only one such
    // object may live at a time and its destructor has to uninstall it.
    SteppedAnimationTime() { install(); }
    ~SteppedAnimationTime() override { uninstall(); }
    void advanceBy(qint64 milliseconds) {
        // The time must move before advance(), which makes the running animations read elapsed().
        elapsed_ += milliseconds;
        advance();
    }
    qint64 elapsed() const override { return elapsed_; }

private:
    qint64 elapsed_ = 0;
};

// The box around the pixels of `image` that are near white.
QRect whiteBounds(const QImage& image) {
    // Starts as a null rectangle; uniting that with a first pixel yields just the pixel. An image
    // without near-white pixels therefore returns a null rectangle.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // All three channels have to be bright, which leaves out saturated colours such as the
            // button's own fill and glow.
            if (pixel.red() > 235 && pixel.green() > 235 && pixel.blue() > 235) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

// Stands in for the host: it offers no recording coordinator and only counts requests to show the
// window.
class CountingHost : public MainWindowHost {
public:
    std::shared_ptr<RecordingCoordinator> recordingCoordinator() override { return nullptr; }
    void showMainWindow() override { ++shows; }
    int shows = 0;
};

class MainViewWidgetTest : public testing::Test {
protected:
    // Runs after the members are built, so AppState exists already, but the windows are created
    // later by the tests and see the Russian locale. The destructor goes back to the C locale, not
    // to whatever was set before.
    MainViewWidgetTest() { QLocale::setDefault(QLocale("ru_RU")); }
    ~MainViewWidgetTest() override { QLocale::setDefault(QLocale::c()); }

    std::unique_ptr<MainViewWidget> window() {
        // Takes the AppState as it is at this moment. Tests that need rows loaded from disk must
        // replace app before calling this, and the returned window must not outlive that app or
        // the host.
        auto widget = std::make_unique<MainViewWidget>(*app, &host);
        widget->resize(1240, 820);
        widget->show();
        settle();
        return widget;
    }
    static void settle() {
        // One round can post work for the next, as when a change schedules a refresh and the
        // refresh in turn schedules layout and painting. Several rounds let such chains finish
        // without waiting on real time.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    static void screenshot(QWidget& widget, const QString& name, QRect area = QRect()) {
        QDir().mkpath(DRAV_SCREENSHOT_DIR);
        // A null area means the whole widget. The function returns void because ASSERT_TRUE leaves
        // with a bare return.
        const QRect whole = area.isNull() ? widget.rect() : area;
        ASSERT_TRUE(widget.grab(whole).save(QString(DRAV_SCREENSHOT_DIR) + "/" + name + ".png"));
    }
    // A widget with what its bar paints around it: its glow and the bar's padding.
    static void screenshotInBar(QWidget& widget, const QString& name, QMargins around) {
        // The parent is grabbed instead of the widget, because a glow painted beyond the widget's
        // own rectangle would be missing from its own image. The margins are clipped to the bar,
        // so generous values are harmless.
        QWidget& bar = *widget.parentWidget();
        screenshot(bar, name, widget.geometry().marginsAdded(around) & bar.rect());
    }
    // The file really has to exist, since a failed entry counts as having a recording only when
    // its path leads to one.
    fs::path savedAudio(const std::string& name) {
        const auto path = fp.paths().audioDirectory() / name;
        test::writeBytes(path, "aac");
        return path;
    }
    // Retries wait until the test ends them: their completions collect here.
    std::vector<std::function<void()>>& holdRetries() {
        // The returned reference is to the growing member, so a test may take it before any retry
        // starts and later call pending[0]() to end the first one.
        app->retryTranscriptionHook = [this](const platform::Uuid&, std::function<void()> onDone) {
            heldRetries_.push_back(std::move(onDone));
        };
        return heldRetries_;
    }
    // A month of dictations: three a day, every fifth failed with its recording kept.
    void aMonth() {
        std::vector<HistoryEntry> entries;
        const auto now = system_clock::now();
        const TextCategory categories[] = {TextCategory::docs, TextCategory::messages,
                                           TextCategory::code, TextCategory::ideas};
        for (int i = 0; i < 90; ++i) {
            auto entry = makeEntry(
                i % 3 == 0 ? "Короткая заметка"
                           : "Созвон с командой в четверг: обсудить релиз, список задач и "
                             "сроки.\nВторая строка с подробностями, которая не влезет",
                now - hours(8 * i));
            // Failed entries are those with i = 1, 6, 11 and so on, 18 of the 90. This branch is
            // tested first, so they get no category, and neither do the others whose i % 4 is 3.
            // Entry 0 is a short note, entry 1 the newest failure and entry 2 a two-line text,
            // which later tests rely on.
            if (i % 5 == 1) {
                entry.text.clear();
                entry.errorMessage = "LLM не ответил за 25 сек. Жми «Повторить»";
                entry.audioPath = savedAudio("tessik-" + std::to_string(i) + ".m4a").string();
            } else if (i % 4 != 3) {
                entry.category = categories[i % 4];
            }
            entries.push_back(entry);
        }
        app->history()->entries = entries;
        Insights insights;
        insights.totalWords = 1'234'567;
        insights.totalMinutes = 90;
        insights.wordsLastWeek = 1500;
        insights.daysUsed = 30;
        app->insights()->insights = insights;
    }

    // The fake platform and web host are declared before the AppState, so they are in place while
    // it is built and are still there when it is destroyed.
    platform::FakePlatform fp;
    test::WebHost web;
    std::shared_ptr<AppState> app = std::make_shared<AppState>();
    CountingHost host;

private:
    std::vector<std::function<void()>> heldRetries_;
};

TEST_F(MainViewWidgetTest, EmptyHomeShowsTheEmptyListTheGreetingAndZeroCards) {
    auto widget = window();
    EXPECT_GE(widget->minimumWidth(), 1100);
    EXPECT_GE(widget->minimumHeight(), 700);
    const auto& items = widget->home()->history()->items();
    // An empty history is not an empty item list: it holds one item of kind empty, which draws the
    // message.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, Kind::empty);
    EXPECT_TRUE(widget->home()->detail()->showsIntro());
    // Without buttons the greeting's header is the title line and its padding.
    const int header = widget->home()->detail()->header()->height();
    // The upper bound, 62, is the header's height with its 30-pixel row of buttons; the lower, 49,
    // is a 17-pixel title line with 16 of padding on both sides. The range leaves room for font
    // differences.
    EXPECT_LT(header, 16 + 30 + 16);
    EXPECT_GE(header, 16 + 17 + 16);
    screenshot(*widget, "home-empty");
}

TEST_F(MainViewWidgetTest, AMonthWithFailedAndRetryingEntries) {
    // The data must be in place before the window is built, so that its first layout already
    // contains the month.
    aMonth();
    auto& pending = holdRetries();
    auto widget = window();
    auto* list = widget->home()->history();
    const auto& items = list->items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].kind, Kind::header);
    EXPECT_EQ(items[0].title, "СЕГОДНЯ");
    const auto retry = std::find_if(items.begin(), items.end(),
                                    [](const auto& item) { return item.kind == Kind::retry; });
    ASSERT_NE(retry, items.end());

    // Press the first retry control: it turns to "Распознаю…" until the retry ends.
    const int y = retry->top - list->verticalScrollBar()->value() + 5;
    // An item's top is measured in the scrolled content, so the scroll value is subtracted to get
    // a viewport position. The click lands 5 pixels below the top of the retry item and 20 past
    // the indent of 14 + 52.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(14 + 52 + 20, y));
    settle();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(widget->view().retryingIds().contains(retry->id));
    screenshot(*widget, "home-month-retrying");

    pending[0]();
    settle();
    EXPECT_TRUE(widget->view().retryingIds().empty());
    // Picking a row shows it in the detail card.
    const auto row = std::find_if(items.begin(), items.end(), [](const auto& item) {
        // The item's index counts entries, not items, so headers and retry controls in between do
        // not shift it. Entry 2 has text in two lines, and the detail card must show both of them
        // whole.
        return item.kind == Kind::row && item.index == 2;
    });
    ASSERT_NE(row, items.end());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(60, row->top - list->verticalScrollBar()->value() + 10));
    settle();
    EXPECT_EQ(widget->view().selectedEntryId(), row->id);
    EXPECT_EQ(widget->home()->detail()->body()->toPlainText().toStdString(),
              app->history()->entries.get()[2].text);
    EXPECT_EQ(widget->home()->detail()->header()->height(), 16 + 30 + 16) << "the buttons' row";
    screenshot(*widget, "home-month-picked");
}

// Mended: the list took the focus but no key picked a row or retried one.
TEST_F(MainViewWidgetTest, TheKeyboardPicksRowsScrollsToThemAndRetriesAFailedOne) {
    aMonth();
    auto& pending = holdRetries();
    auto widget = window();
    auto* list = widget->home()->history();
    // The rows are copied, because the list's items may be laid out anew while keys are pressed.
    // Ids stay the same and are what the comparison below uses.
    std::vector<HistoryListView::Item> rows;
    for (const auto& item : list->items())
        if (item.kind == Kind::row) rows.push_back(item);
    ASSERT_GT(rows.size(), 30u);
    // Gives the picked row's position among rows alone, or -1 with no pick. From -1 a first Down
    // leads to row 0, so the expectation start + 1 holds with or without a pick at the start.
    const auto picked = [&]() -> int {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (widget->view().selectedEntryId() == rows[i].id) return static_cast<int>(i);
        return -1;
    };
    list->setFocus(Qt::TabFocusReason);
    const int start = picked();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(picked(), start + 1);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(picked(), start + 1);

    // Far down the list the picked row is scrolled into view.
    for (int i = 0; i < 25; ++i) QTest::keyClick(list, Qt::Key_Down);
    settle();
    const int now = picked();
    // The net single step above plus 25 more presses make 26.
    ASSERT_EQ(now, start + 26);
    const auto& shown = list->items();
    const auto row = std::find_if(shown.begin(), shown.end(), [&](const auto& item) {
        return item.kind == Kind::row && item.id == rows[static_cast<std::size_t>(now)].id;
    });
    ASSERT_NE(row, shown.end());
    const int scroll = list->verticalScrollBar()->value();
    // The row must be wholly visible: its top not above the scroll position and its bottom not
    // below the viewport's end.
    EXPECT_GE(row->top, scroll);
    EXPECT_LE(row->top + row->height, scroll + list->viewport()->height());

    // Return on a failed row with its recording retries it; on a row with text it does nothing.
    const auto& entries = app->history()->entries.get();
    const auto failed = std::find_if(entries.begin(), entries.end(), [](const auto& entry) {
        return entry.errorMessage.has_value();
    });
    ASSERT_NE(failed, entries.end());
    // The pick is set through the view rather than by keys, after which Return has to act on it
    // just the same.
    widget->view().selectEntry(failed->id);
    settle();
    QTest::keyClick(list, Qt::Key_Return);
    settle();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(widget->view().retryingIds().contains(failed->id));
    // The first entry without an error has text, so Space must leave the number of held retries at
    // one.
    const auto done = std::find_if(entries.begin(), entries.end(), [](const auto& entry) {
        return !entry.errorMessage.has_value();
    });
    widget->view().selectEntry(done->id);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(pending.size(), 1u);
}

// A value, title or subtitle that does not fit its card is drawn smaller or cut, never past the
// card's padding: a million words used to run out of the first card at the window's first width.
TEST_F(MainViewWidgetTest, LongCardValuesStayInsideTheirCardsAtEveryWindowWidth) {
    struct Case {
        std::int64_t words;
        bool whole;  // the value reads in full, only smaller
    };
    auto widget = window();
    // At the minimum size 1,234,567 still fits whole, while sixteen digits do not and have to be
    // cut. Both are tried at the first width and at the narrowest the window allows.
    for (const auto& c : {Case{1'234'567, true}, Case{1'234'567'890'123'456, false}}) {
        Insights insights;
        insights.totalWords = c.words;
        insights.totalMinutes = 123'456;
        insights.wordsLastWeek = 1500;
        insights.daysUsed = 30;
        app->insights()->insights = insights;
        for (const int width : {1240, 1100}) {
            SCOPED_TRACE(testing::Message() << c.words << " words at " << width);
            widget->resize(width, 820);
            settle();
            for (const StatCard* card : widget->home()->cards()) {
                const QRectF column = card->textColumn();
                EXPECT_LE(column.right(), card->width() - 16);
                for (const auto& line :
                     {card->titleLine(), card->valueLine(), card->subtitleLine()}) {
                    // Each line is measured in the font it is drawn with, which may already be
                    // reduced, so the check covers shrinking as well as cutting.
                    EXPECT_LE(QFontMetricsF(line.font).horizontalAdvance(line.text), column.width())
                        << line.text.toStdString();
                }
                // Shrinking stops at 14 pixels; text that is still too wide at that size is
                // shortened.
                EXPECT_GE(card->valueLine().font.pixelSize(), 14);
            }
            const StatCard& first = *widget->home()->cards()[0];
            if (c.whole) {
                EXPECT_EQ(first.valueLine().text.toStdString(), first.content().value);
            }
            // As drawn: the white value leaves the card's right padding dark.
            const QImage drawn = const_cast<StatCard&>(first).grab().toImage();
            const QRectF column = first.textColumn();
            // Counts light pixels in the strip right of the text column. The scan ends two pixels
            // short of the image's edge, so the card's own border is not taken for text. It
            // indexes the image with widget coordinates, which assumes one image pixel per widget
            // pixel.
            int light = 0;
            for (int y = static_cast<int>(column.top()); y < column.bottom(); ++y) {
                for (int x = static_cast<int>(column.right()) + 1; x < drawn.width() - 2; ++x) {
                    if (qGray(drawn.pixel(x, y)) > 140) ++light;
                }
            }
            EXPECT_EQ(light, 0);
            if (c.whole) {
                screenshot(*widget, QString("cards-million-%1").arg(width));
            }
        }
    }
}

// Only a card with a subtitle has its line: the first card, with no words this week, is shorter
// than the others and sits centred beside them.
TEST_F(MainViewWidgetTest, ACardWithoutASubtitleIsShorterAndCentredInTheRow) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> wordsLastWeek;  // none: no snapshot
        bool subtitle;
    };
    auto widget = window();
    const auto& cards = widget->home()->cards();
    // The order takes the first card from short to tall and back to short, so a height kept from
    // the previous state would show up in both directions.
    for (const auto& c : {Case{"no snapshot", std::nullopt, false}, Case{"one word", 1, true},
                          Case{"none this week", 0, false}}) {
        SCOPED_TRACE(c.name);
        if (c.wordsLastWeek) {
            Insights insights;
            insights.totalWords = 42;
            insights.wordsLastWeek = *c.wordsLastWeek;
            app->insights()->insights = insights;
        } else {
            app->insights()->insights = std::nullopt;
        }
        settle();
        ASSERT_EQ(cards[0]->content().subtitle.empty(), !c.subtitle);
        // The second card has a subtitle in all three cases, which makes it the measure for a
        // full-height card.
        const QRect full = cards[1]->geometry();
        for (const StatCard* card : {cards[2], cards[3]}) {
            EXPECT_EQ(card->geometry().top(), full.top());
            EXPECT_EQ(card->height(), full.height());
        }
        const QRect first = cards[0]->geometry();
        if (c.subtitle) {
            EXPECT_EQ(first.height(), full.height());
        } else {
            // The missing subtitle saves its own line height and the 4 pixels of spacing above it,
            // and nothing else.
            const int line = 4 + QFontMetrics(cards[0]->subtitleLine().font).height();
            EXPECT_EQ(first.height(), full.height() - line);
        }
        // The centre of a QRect is a whole number, so cards of odd and even heights can differ by
        // one pixel and still be centred.
        EXPECT_LE(std::abs(first.center().y() - full.center().y()), 1) << "centred in the row";
        // The title and the value still fit inside the padding.
        const QRectF column = cards[0]->textColumn();
        EXPECT_GE(column.height(), QFontMetrics(cards[0]->titleLine().font).height() + 4 +
                                       QFontMetrics(cards[0]->valueLine().font).height());
    }
    // The four cards' common rectangle is in their parent's coordinates and is mapped to the
    // window before it is used to crop the screenshot, with 8 pixels to spare around it.
    const QRect row = cards[0]
                          ->geometry()
                          .united(cards[3]->geometry())
                          .translated(cards[0]->parentWidget()->mapTo(widget.get(), QPoint()))
                          .adjusted(-8, -8, 8, 8);
    screenshot(*widget, "cards-without-week-subtitle", row);
}

// The window keeps what it painted (the cards' glass, the pill, the rows' laid-out texts): after a
// change of size, of entries, of statistics and of the account it must paint what a window built
// in that state paints.
TEST_F(MainViewWidgetTest, KeptDrawingsFollowEveryChange) {
    aMonth();
    auto widget = window();
    // Forces a full paint first, so that whatever the widgets keep from painting is filled with
    // the old state. Without it the changes below could not expose a stale drawing.
    widget->grab();
    widget->resize(1100, 760);
    // The edits arrive as one change. Entry 1 keeps being a failure with a different message,
    // entry 2 gets new text under the same id, and removing entry 3 shifts the rows after it, so a
    // kept layout has to follow content and not just id or position.
    app->history()->entries.modify([](std::vector<HistoryEntry>& entries) {
        entries[1].errorMessage = "Сервер не ответил";   // a failed retry's new error
        entries[2].text = "Другой текст\nв две строки";  // a successful one's new text
        entries[2].errorMessage.reset();
        entries.erase(entries.begin() + 3);
    });
    Insights insights = *app->insights()->insights.get();
    insights.totalWords = 42;
    app->insights()->insights = insights;
    app->account()->signIn("token", TessikAPI::UserDTO{7, "+70000000000", 1.5, 1});
    app->setRecordingState(AppState::RecordingState::recording());
    settle();

    // Built from the state already changed and given the same size, so this window has no earlier
    // drawings to fall back on. It is the reference for the comparison.
    MainViewWidget fresh(*app, &host);
    fresh.resize(widget->size());
    fresh.show();
    settle();
    // The record button's glow breathes on its own clock: it is left out.
    const auto withoutGlow = [](MainViewWidget& view) {
        // Blacks out the button with its glow in both images, since the two windows started
        // breathing at different moments and would differ there without any stale drawing.
        QImage image = view.grab().toImage();
        const BigMicButton* mic = view.micButton();
        const int reach = BigMicButton::glowReach;
        QPainter(&image).fillRect(mic->geometry()
                                      .marginsAdded(QMargins(reach, reach, reach, reach))
                                      .translated(mic->parentWidget()->mapTo(&view, QPoint())),
                                  Qt::black);
        return image;
    };
    const QImage kept = withoutGlow(*widget);
    const QImage built = withoutGlow(fresh);
    ASSERT_EQ(kept.size(), built.size());
    // Collects the box around all unequal pixels, so that a failure tells where on the window the
    // stale part lies.
    QRect differing;
    for (int y = 0; y < kept.height(); ++y) {
        for (int x = 0; x < kept.width(); ++x) {
            if (kept.pixel(x, y) != built.pixel(x, y)) differing |= QRect(x, y, 1, 1);
        }
    }
    EXPECT_TRUE(differing.isEmpty()) << "differs within " << differing.x() << "," << differing.y()
                                     << " " << differing.width() << "x" << differing.height();
    screenshot(*widget, "changed-after-paint");
}

// A line feed used to be dropped from the first preview line, gluing its last word to the next
// line's first ("молокоПозвонить").
TEST_F(MainViewWidgetTest, RowPreviewsEndALineAtEachLineFeedAndCutTheSecond) {
    const QFont font = QApplication::font();
    // Wide enough that these texts do not wrap, so lines end only at line feeds and exact strings
    // can be compared.
    const int wide = 2000;
    struct Case {
        const char* text;
        int width;
        std::vector<QString> lines;  // an empty second line here means: cut with "…"
    };
    // CR LF ends a line once, and an empty first line is kept. From the third line on the text
    // joins the second with a space in place of the line feed: "молоко" and "и хлеб" become one
    // line. The 160-pixel case depends on the font, so its two empty strings give only the
    // expected number of lines.
    const Case cases[] = {
        {"Короткая заметка", wide, {"Короткая заметка"}},
        {"Купить молоко\nПозвонить маме", wide, {"Купить молоко", "Позвонить маме"}},
        {"Купить молоко\r\nПозвонить маме", wide, {"Купить молоко", "Позвонить маме"}},
        {"\nВторая", wide, {"", "Вторая"}},
        {"Купить\nмолоко\nи хлеб", wide, {"Купить", "молоко и хлеб"}},
        {"Созвон с командой в четверг: обсудить релиз, список задач и сроки, потом итоги в чат",
         160,
         {"", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto lines = HistoryListView::previewLines(c.text, font, c.width);
        ASSERT_EQ(lines.size(), c.lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(lines[i]), c.width);
            if (c.width == wide) {
                EXPECT_EQ(lines[i], c.lines[i]);
            }
        }
        if (c.width != wide) {
            // U+2026 is the ellipsis, which marks that text was left out.
            EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
        }
    }
    EXPECT_TRUE(HistoryListView::previewLines("", font, wide).empty());
}

// Paint events of one widget and the regions they repainted.
class PaintWatcher : public QObject {
public:
    explicit PaintWatcher(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Regions add up until the test clears them. Returning false lets the widget paint as
        // usual.
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

TEST_F(MainViewWidgetTest, SpinnersTurnWhileOneIsInViewAndRepaintOnlyThemselves) {
    // Three entries fit the window, so the failed one in the middle and the page spinner at the
    // end are both in view without scrolling.
    std::vector<HistoryEntry> entries;
    for (int i = 0; i < 3; ++i) {
        entries.push_back(
            makeEntry("запись " + std::to_string(i), system_clock::now() - minutes(10 * i)));
    }
    entries[1].errorMessage = "нет сети";
    entries[1].audioPath = savedAudio("failed.m4a").string();
    app->history()->entries = entries;
    auto& pending = holdRetries();
    auto widget = window();
    auto* list = widget->home()->history();
    EXPECT_FALSE(list->isSpinning()) << "an idle list runs no animation";

    const auto itemOf = [&](Kind kind) {
        const auto& items = list->items();
        const auto found = std::find_if(items.begin(), items.end(),
                                        [&](const auto& item) { return item.kind == kind; });
        // EXPECT rather than ASSERT, since a lambda that returns a value cannot use the bare
        // return inside ASSERT. The empty rectangle afterwards avoids reading through the end
        // iterator.
        EXPECT_NE(found, items.end());
        return found == items.end()
                   ? QRect()
                   : QRect(0, found->top, list->viewport()->width(), found->height);
    };
    // The item's band at two steps of the turn differs, and a step repaints only the spinner.
    const auto expectTurning = [&](QRect band, const char* name) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(list->isSpinning());
        // The band comes in content coordinates and is shifted by the scroll position to match the
        // viewport.
        band.translate(0, -list->verticalScrollBar()->value());
        // Setting the animation's time by hand compares two known angles, with no dependence on
        // how fast the test runs.
        list->spinAnimation().setCurrentTime(0);
        const QImage before = list->viewport()->grab(band).toImage();
        list->spinAnimation().setCurrentTime(250);
        const QImage after = list->viewport()->grab(band).toImage();
        EXPECT_NE(before, after);
        screenshot(*widget, QString("spinner-") + name);

        PaintWatcher watcher(list->viewport());
        // Repaints still pending from the grabs and the screenshot are let through and then
        // forgotten, so that only the step to 500 is measured.
        settle();
        watcher.painted = QRegion();
        list->spinAnimation().setCurrentTime(500);
        settle();
        ASSERT_FALSE(watcher.painted.isEmpty());
        // The limit is the small square around the spinner. A repaint of the full row would be as
        // wide as the viewport and fail here.
        EXPECT_LE(watcher.painted.boundingRect().height(), 24);
        EXPECT_LE(watcher.painted.boundingRect().width(), 24);
        EXPECT_TRUE(band.contains(watcher.painted.boundingRect()));
    };

    widget->view().startRetry(entries[1].id);
    settle();
    expectTurning(itemOf(Kind::retry), "retrying");

    pending[0]();
    settle();
    EXPECT_FALSE(list->isSpinning()) << "the retry ended";

    // The page never comes: its load fails each time the last row appears.
    test::RawDatabase(fp.paths().dataDirectory() / "history.db")
        .exec("ALTER TABLE entries RENAME TO gone;");
    // Claims there is a further page, which puts a spinner item at the end of the list. With the
    // table renamed each load fails, so the spinner stays for as long as hasMore is true.
    app->history()->hasMore = true;
    settle();
    expectTurning(itemOf(Kind::spinner), "page");
    widget->hide();
    // Checked without settling, so hiding has to stop the animation at once rather than at the
    // next refresh.
    EXPECT_FALSE(list->isSpinning()) << "nothing turns in a hidden window";
    widget->show();
    settle();
    EXPECT_TRUE(list->isSpinning());
    EXPECT_TRUE(
        fp.log().containsPrefix(platform::Log::Level::error, "HistoryStore.loadMore failed"))
        << "the last row appeared again";
    app->history()->hasMore = false;
    settle();
    EXPECT_FALSE(list->isSpinning());
}

TEST_F(MainViewWidgetTest, ASpinnerScrolledOutOfViewDoesNotTurn) {
    std::vector<HistoryEntry> entries;
    for (int i = 0; i < 40; ++i) {
        entries.push_back(
            makeEntry("запись " + std::to_string(i), system_clock::now() - minutes(10 * i)));
    }
    // The oldest of 40 entries lies below the visible part of the list, so its spinner exists but
    // is not on screen.
    entries.back().errorMessage = "нет сети";
    entries.back().audioPath = savedAudio("failed.m4a").string();
    app->history()->entries = entries;
    // The completion is dropped, so the retry remains open for the whole test and scrolling is the
    // only thing that changes.
    app->retryTranscriptionHook = [](const platform::Uuid&, std::function<void()>) {};
    auto widget = window();
    auto* list = widget->home()->history();
    widget->view().startRetry(entries.back().id);
    settle();
    EXPECT_FALSE(list->isSpinning()) << "the retrying row is below the fold";
    auto* bar = list->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    EXPECT_TRUE(list->isSpinning());
    bar->setValue(0);
    settle();
    EXPECT_FALSE(list->isSpinning());
}

TEST_F(MainViewWidgetTest, EachTabBuildsItsPaneAnewAndHomeIsKept) {
    auto widget = window();
    // Remembered to show at the end that returning home yields the same widget and not a rebuilt
    // one.
    auto* home = widget->home();
    QTest::mouseClick(widget->tab(MainSection::insights), Qt::LeftButton);
    settle();
    EXPECT_EQ(app->mainSection().get(), MainSection::insights);
    EXPECT_TRUE(widget->tab(MainSection::insights)->isSelected());
    // A QPointer becomes null when its object is destroyed, which is how the test later sees that
    // the old pane was really deleted.
    QPointer<QWidget> firstPane = widget->content()->currentPane();
    ASSERT_TRUE(firstPane);
    // Every pane scrolls down inside a frameless, see-through scroll area.
    const QScrollArea* scroll = widget->content()->currentScrollArea();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->widget(), firstPane);
    EXPECT_TRUE(scroll->widgetResizable());
    EXPECT_EQ(scroll->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "an empty pane fits";
    EXPECT_FALSE(scroll->viewport()->autoFillBackground());
    EXPECT_FALSE(firstPane->autoFillBackground());
    QTest::qWait(250);  // the fade
    screenshot(*widget, "tab-insights");

    for (const auto section : {MainSection::account, MainSection::settings}) {
        QTest::mouseClick(widget->tab(section), Qt::LeftButton);
        settle();
        QTest::qWait(250);
        screenshot(*widget, QString("tab-") + QString::fromUtf8(rawValue(section).data()));
    }
    EXPECT_FALSE(firstPane) << "the last pane goes when another is shown";
    QTest::mouseClick(widget->tab(MainSection::home), Qt::LeftButton);
    settle();
    EXPECT_EQ(widget->home(), home);
    // Home is not one of the panes made per visit, so there is no current pane or scroll area
    // while it is shown.
    EXPECT_EQ(widget->content()->currentPane(), nullptr);
    EXPECT_EQ(widget->content()->currentScrollArea(), nullptr);

    int built = 0;
    // The factory replaces the built-in pane for this section and counts its calls. The new widget
    // is parented at once, so Qt owns it.
    widget->content()->setPaneFactory(MainSection::insights, [&](AppState&, QWidget* parent) {
        ++built;
        return new QWidget(parent);
    });
    widget->view().select(MainSection::insights);
    settle();
    widget->view().select(MainSection::home);
    settle();
    widget->view().select(MainSection::insights);
    settle();
    EXPECT_EQ(built, 2) << "a fresh pane for every visit";
    // Four tab clicks, to insights, account, settings and home, and three selections after them
    // make seven events, so a return to home is reported as well.
    EXPECT_EQ(web.eventsAfterSettling("section_opened").size(), 7u);
}

TEST_F(MainViewWidgetTest, OnlyASelectionFadesTheSectionIn) {
    auto widget = window();
    auto* content = widget->content();
    // A menu writes the section directly: it simply shows.
    app->setMainSection(MainSection::settings);
    settle();
    EXPECT_EQ(content->shown(), MainSection::settings);
    // The widget has to tell a selection from a plain change of the section value, as both end in
    // the same state and only the first is animated.
    EXPECT_FALSE(content->isFading());
    EXPECT_EQ(content->opacity(), 1);

    // So does the pill.
    QTest::mouseClick(widget->statusPill(), Qt::LeftButton);
    settle();
    EXPECT_EQ(content->shown(), MainSection::account);
    EXPECT_FALSE(content->isFading());

    // A tab and the insights button go through the selection, which fades.
    QTest::mouseClick(widget->tab(MainSection::home), Qt::LeftButton);
    settle();
    EXPECT_EQ(content->shown(), MainSection::home);
    EXPECT_TRUE(content->isFading());
    QTest::mouseClick(widget->insightsButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(content->shown(), MainSection::insights);
    EXPECT_TRUE(content->isFading());

    // A selection overtaken by a direct write in the same turn does not fade.
    widget->view().select(MainSection::settings);
    // Both writes happen before the event loop runs, so the content is refreshed once and sees
    // only the final section. The fade asked for by the first must not carry over to it.
    app->setMainSection(MainSection::account);
    settle();
    EXPECT_EQ(content->shown(), MainSection::account);
    EXPECT_FALSE(content->isFading());
}

TEST_F(MainViewWidgetTest, TheBarsAreAsTallAsTheirPaddedContentWithoutTheGlows) {
    auto widget = window();
    auto* pill = widget->statusPill();
    auto* topBar = pill->parentWidget();
    auto* tabGroup = widget->tab(MainSection::home)->parentWidget();
    // The group adds 4 pixels above and below its tabs. The bar adds 10 on each side, and because
    // the pill is lower than the group it has no say in the height.
    EXPECT_EQ(tabGroup->height(), 4 + widget->tab(MainSection::home)->height() + 4);
    EXPECT_EQ(topBar->height(), 10 + tabGroup->height() + 10) << "the tabs set the height";
    EXPECT_LT(pill->height(), tabGroup->height());
    auto* mic = widget->micButton();
    EXPECT_EQ(mic->size(), QSize(76, 76));
    // The glow reaches beyond the 76-pixel button but must not enlarge the layout: the bar is 14 +
    // 76 + 14 = 104 high.
    EXPECT_EQ(mic->parentWidget()->height(), 14 + 76 + 14);

    // Signed out, the coral glow shows under the capsule, outside the pill's own rectangle.
    const auto redBelowThePill = [&] {
        // The last row inside a QRect is bottom(), so this point lies four pixels below the pill.
        // The bar is grabbed there because the pill's own image would not include it.
        const QPoint below(pill->geometry().center().x(), pill->geometry().bottom() + 4);
        return topBar->grab(QRect(below, QSize(1, 1))).toImage().pixelColor(0, 0).red();
    };
    // Taken while signed out. The lambda samples the screen anew on each call, so the later call
    // gives the colour after signing in.
    const int glowRed = redBelowThePill();
    app->account()->signIn("token", TessikAPI::UserDTO{7, "+70000000000", 1.5, 1});
    settle();
    // Signed in, the capsule holds only the 7-wide dot.
    EXPECT_EQ(pill->size(), QSize(13 + 7 + 13, 6 + 7 + 6));
    // The pill has shrunk to 33 by 19 pixels, and the bar keeps its height because the tabs decide
    // it.
    EXPECT_EQ(topBar->height(), 10 + tabGroup->height() + 10);
    EXPECT_GT(glowRed, redBelowThePill() + 20) << "no glow when signed in";
}

// Where the window repaints, in its own coordinates.
class PaintRecorder : public QObject {
public:
    // Filtering on the application sees the events of every widget, including children created
    // later; the check against window() then keeps those of this one window.
    explicit PaintRecorder(QWidget& window) : window_(window) {
        QApplication::instance()->installEventFilter(this);
    }
    ~PaintRecorder() override { QApplication::instance()->removeEventFilter(this); }
    QRect painted;
    int glowPaints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && widget && widget->window() == &window_) {
            // Glow paints are counted apart from the painted area: the area shows where repainting
            // happens, the count shows how often.
            if (dynamic_cast<Halo*>(widget)) ++glowPaints;
            painted |= static_cast<QPaintEvent*>(event)->rect().translated(
                widget->mapTo(&window_, QPoint()));
        }
        return false;
    }

private:
    QWidget& window_;
};

TEST_F(MainViewWidgetTest, TheGlowBreathesByRepaintingOnlyItsSquareAndTheSpinnerTurns) {
    // Has to exist before the window, so that the button's spinner runs on this time from the
    // start. The glow does not use it: it moves with the fake queue.
    SteppedAnimationTime time;
    auto widget = window();
    auto* mic = widget->micButton();
    ASSERT_TRUE(mic->isPulsing());
    const int reach = BigMicButton::glowReach;
    const QRect glow = mic->geometry()
                           .marginsAdded(QMargins(reach, reach, reach, reach))
                           .translated(mic->parentWidget()->mapTo(widget.get(), QPoint()));

    // Four breaths at the display's 60 frames a second: the scale goes 1.0 to 1.2 and back once
    // every 2.8 s, in small steps, and nothing but the glow's square is repainted, once for each
    // frame of the glow rather than for each frame of the display.
    PaintRecorder recorder(*widget);
    double previous = mic->pulseScale();
    double lowest = previous;
    double highest = previous;
    double largestStep = 0;
    int peaks = 0;
    bool rising = true;
    // At 60 frames a second a breath of 2.8 seconds takes 168 frames. It has 24 steps, so the
    // scale stays the same for about seven frames at a time.
    for (int frame = 0; frame < 4 * 168; ++frame) {
        fp.queue().advance(1.0 / 60);
        QApplication::processEvents();
        const double scale = mic->pulseScale();
        largestStep = std::max(largestStep, std::abs(scale - previous));
        lowest = std::min(lowest, scale);
        highest = std::max(highest, scale);
        if (scale < previous && rising) ++peaks;
        // The direction is left alone on frames without a change; otherwise each held step would
        // look like a turn and peaks would be counted wrongly.
        if (scale != previous) rising = scale > previous;
        previous = scale;
    }
    // The range from 1.0 to 1.2 is crossed in 12 steps of about 0.0167. The tiny addition allows
    // for floating-point rounding.
    EXPECT_LE(largestStep, 0.2 / 12 + 1e-9) << "no jump between frames";
    EXPECT_DOUBLE_EQ(lowest, 1.0);
    EXPECT_DOUBLE_EQ(highest, 1.2);
    EXPECT_EQ(peaks, 4) << "one breath every 2.8 s";
    EXPECT_TRUE(glow.contains(recorder.painted))
        << "painted " << recorder.painted.x() << "," << recorder.painted.y() << " "
        << recorder.painted.width() << "x" << recorder.painted.height();
    EXPECT_GE(recorder.glowPaints, 4 * 24) << "each of the 12 steps up and down is shown";
    // Four breaths of 24 steps make 96 repaints; two more are allowed for steps at the edges of
    // the measured time. Repainting on each display frame would give 672.
    EXPECT_LE(recorder.glowPaints, 4 * 24 + 2) << "one repaint per step, not per display frame";

    // Hidden, the glow holds still and nothing is scheduled; shown again, it goes on from there.
    mic->hide();
    EXPECT_FALSE(mic->isPulsing());
    const double held = mic->pulseScale();
    fp.queue().advance(0.5);
    EXPECT_EQ(mic->pulseScale(), held);
    mic->show();
    settle();
    fp.queue().advance(1.0 / 60);
    EXPECT_TRUE(mic->isPulsing());
    // The scale resumes within one step of where it was held. A pulse computed from total elapsed
    // time would jump after the half second spent hidden.
    EXPECT_LE(std::abs(mic->pulseScale() - held), 0.2 / 12 + 1e-9);

    // A window covered by others holds the glow just as a hidden one does.
    mic->setCovered(true);
    EXPECT_FALSE(mic->isPulsing());
    const double covered = mic->pulseScale();
    const int paintsBefore = recorder.glowPaints;
    // A full second of frames is more than a third of a breath, so a glow still running would have
    // changed visibly.
    for (int frame = 0; frame < 60; ++frame) fp.queue().advance(1.0 / 60);
    QApplication::processEvents();
    EXPECT_EQ(mic->pulseScale(), covered);
    EXPECT_EQ(recorder.glowPaints, paintsBefore);
    mic->setCovered(false);
    EXPECT_TRUE(mic->isPulsing());
    // The button pulses only when it is both shown and uncovered, so lifting one of the two
    // conditions must not start it while the other still holds.
    mic->hide();
    mic->setCovered(true);
    mic->setCovered(false);
    EXPECT_FALSE(mic->isPulsing()) << "uncovered but hidden";
    mic->show();
    settle();

    // While processing a 32-wide spinner turns in place of the symbol.
    app->setRecordingState(AppState::RecordingState::processing());
    settle();
    ASSERT_TRUE(mic->isSpinning());
    const double angle = mic->spinnerAngle();
    time.advanceBy(250);
    // A quarter of a second gives a quarter of a turn. Adding 360 before the remainder handles the
    // wrap: from 300 to 30 degrees is 30 - 300 + 360 = 90.
    EXPECT_NEAR(std::fmod(mic->spinnerAngle() - angle + 360, 360), 90, 10);
    const QRect spinner = whiteBounds(mic->grab().toImage());
    // The larger side is used because an arc that is not a full circle can be narrower in one
    // direction, depending on its angle.
    EXPECT_NEAR(std::max(spinner.width(), spinner.height()), 32, 2);
    app->setRecordingState(AppState::RecordingState::idle());
    settle();
    EXPECT_FALSE(mic->isSpinning());
}

TEST_F(MainViewWidgetTest, ManyChangesInOneTurnAreReadOnce) {
    auto widget = window();
    // Counted after the window has settled, so the refreshes of its construction are not included.
    const int before = widget->refreshCount();
    app->setRecordingState(AppState::RecordingState::recording());
    app->history()->entries = {makeEntry("новая", system_clock::now())};
    app->setMainSection(MainSection::home);
    widget->view().selectEntry(app->history()->entries.get()[0].id);
    // Four writes have been made, yet nothing is read until the event loop runs: a change only
    // marks the window for a refresh, and later changes join the one already waiting.
    EXPECT_EQ(widget->refreshCount(), before);
    settle();
    EXPECT_EQ(widget->refreshCount(), before + 1);
    // Shows that the single refresh read the final state and did not merely count up.
    EXPECT_EQ(widget->micButton()->toolTip(), "Остановить запись");
}

TEST_F(MainViewWidgetTest, RecordButtonStatesAndThePill) {
    auto widget = window();
    auto* mic = widget->micButton();
    EXPECT_TRUE(mic->isPulsing());
    using RS = AppState::RecordingState;
    const std::pair<RS, const char*> states[] = {{RS::idle(), "idle"},
                                                 {RS::recording(), "recording"},
                                                 {RS::processing(), "processing"},
                                                 {RS::error("нет сети"), "error"}};
    for (const auto& [state, name] : states) {
        app->setRecordingState(state);
        settle();
        // The bar around the button has 14 pixels of vertical padding, so these margins take its
        // full height and some of the glow at the sides.
        screenshotInBar(*mic, QString("mic-") + name, QMargins(24, 14, 24, 14));
        EXPECT_EQ(mic->toolTip().toStdString(), MainView::recordButtonLook(state).help);
    }

    screenshotInBar(*widget->statusPill(), "pill-signed-out", QMargins(18, 20, 18, 20));
    QTest::mouseClick(widget->statusPill(), Qt::LeftButton);
    settle();
    EXPECT_EQ(app->mainSection().get(), MainSection::account);
    // The tap does two things: it switches to the account section and asks the host to bring the
    // window forward, once.
    EXPECT_EQ(host.shows, 1);
    EXPECT_TRUE(
        fp.log().contains(platform::Log::Level::info, "status pill tapped, loggedIn=false"));

    app->account()->signIn("token", TessikAPI::UserDTO{7, "+70000000000", 1.5, 1});
    settle();
    EXPECT_TRUE(widget->statusPill()->signedIn());
    screenshotInBar(*widget->statusPill(), "pill-signed-in", QMargins(18, 20, 18, 20));
    screenshot(*widget, "window-signed-in");
    mic->hide();
    EXPECT_FALSE(mic->isPulsing()) << "no animation while hidden";
}

TEST_F(MainViewWidgetTest, ScrollingToTheLastRowLoadsTheNextPageOnce) {
    {
        // The inner scope closes this connection before the new AppState opens the same file.
        HistoryDB db(fp.paths().dataDirectory() / "history.db");
        db.inTransaction([&] {
            for (int i = 0; i < 450; ++i) {
                db.upsert(makeEntry("запись " + std::to_string(i),
                                    system_clock::now() - minutes(10 * (i + 1))));
            }
        });
    }
    // The fixture's AppState was built before the rows existed, so it is replaced by one that
    // loads the first page from disk.
    app = std::make_shared<AppState>();
    auto widget = window();
    auto* list = widget->home()->history();
    ASSERT_EQ(app->history()->entries.get().size(), 200u);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    settle();
    EXPECT_EQ(app->history()->entries.get().size(), 400u);
    // The maximum has grown with the second page, so scrolling to it again brings a new last row
    // into view, and that asks for the final 50.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    settle();
    EXPECT_EQ(app->history()->entries.get().size(), 450u);
    EXPECT_FALSE(app->history()->hasMore.get());
    // While hasMore is true the list ends in a spinner item; once the pages run out its last item
    // is an ordinary row.
    EXPECT_EQ(list->items().back().kind, Kind::row) << "no spinner without a further page";
}

// A page that fails to load is asked for again each time the oldest row comes back on screen,
// and never while the list is out of sight.
TEST_F(MainViewWidgetTest, TheLastRowAsksForAFailedPageEachTimeItAppearsAndNeverWhileHidden) {
    const auto database = fp.paths().dataDirectory() / "history.db";
    {
        HistoryDB db(database);
        db.inTransaction([&] {
            for (int i = 0; i < 450; ++i) {
                db.upsert(makeEntry("запись " + std::to_string(i),
                                    system_clock::now() - minutes(10 * (i + 1))));
            }
        });
    }
    // Loads the first 200 rows while the table is still intact. It is renamed only after that, so
    // the requests for the next page are the ones that fail.
    app = std::make_shared<AppState>();
    auto widget = window();
    auto* list = widget->home()->history();
    auto* bar = list->verticalScrollBar();
    ASSERT_EQ(app->history()->entries.get().size(), 200u);
    test::RawDatabase(database).exec("ALTER TABLE entries RENAME TO gone;");
    // A failed load leaves one log line, so counting those lines counts the requests. The prefix
    // leaves the database's own message out of the comparison.
    const auto requests = [&] {
        const auto lines = fp.log().lines();
        return std::count_if(lines.begin(), lines.end(), [](const auto& line) {
            return line.text.starts_with("HistoryStore.loadMore failed");
        });
    };
    bar->setValue(bar->maximum());
    settle();
    ASSERT_EQ(requests(), 1);
    // One pixel up makes the list recompute what is visible while the last row stays in view. A
    // request follows only from the row's appearing, not from each scroll.
    bar->setValue(bar->value() - 1);
    settle();
    EXPECT_EQ(requests(), 1) << "the last row stayed on screen";

    struct Away {
        const char* name;
        // Each case is a pair of actions that put the list out of sight and bring it back, since a
        // changed section and a hidden window reach the list in different ways.
        std::function<void()> leave, comeBack;
    };
    const Away aways[] = {
        {"another section", [&] { app->setMainSection(MainSection::insights); },
         [&] { app->setMainSection(MainSection::home); }},
        {"the window hidden", [&] { widget->hide(); }, [&] { widget->show(); }},
    };
    long expected = 1;
    for (const auto& away : aways) {
        SCOPED_TRACE(away.name);
        away.leave();
        settle();
        ASSERT_FALSE(list->isVisible());
        // Laid out and scrolled while out of sight: no row is on anyone's screen.
        bar->setValue(0);
        // Refreshing by hand at the top and again at the bottom would count as the last row
        // appearing if the list looked at its geometry alone. Being hidden has to override that.
        widget->home()->refresh();
        bar->setValue(bar->maximum());
        widget->home()->refresh();
        settle();
        EXPECT_EQ(requests(), expected) << "nothing asked while hidden";
        away.comeBack();
        settle();
        ASSERT_TRUE(list->isVisible());
        // Each return allows exactly one more request, so the count goes from 1 to 2 and then to
        // 3. The loaded rows stay at 200 because none of these requests succeeds.
        EXPECT_EQ(requests(), ++expected) << "the oldest row appeared again";
    }
    EXPECT_EQ(app->history()->entries.get().size(), 200u);
}

}  // namespace
}  // namespace drav
