#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <filesystem>

#include "account/AccountStore.h"
#include "history/HistoryStore.h"
#include "history/Insights.h"
#include "history/InsightsStore.h"
#include "tests/core/DictationFixture.h"
#include "tests/history/HistoryTestSupport.h"
#include "ui/main/BarPieces.h"
#include "ui/main/BigMicButton.h"
#include "ui/main/DetailCard.h"
#include "ui/main/HistoryListView.h"
#include "ui/main/HomeSection.h"
#include "ui/main/MainViewWidget.h"
#include "ui/main/MainWindowHost.h"
#include "ui/main/SectionContent.h"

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
    int argc_ = 1;
    char name_[13] = "test_ui_main";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] testing::Environment* const applicationEnvironment =
    testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

class CountingHost : public MainWindowHost {
public:
    std::shared_ptr<RecordingCoordinator> recordingCoordinator() override { return nullptr; }
    void showMainWindow() override { ++shows; }
    int shows = 0;
};

class MainViewWidgetTest : public testing::Test {
protected:
    MainViewWidgetTest() { QLocale::setDefault(QLocale("ru_RU")); }
    ~MainViewWidgetTest() override { QLocale::setDefault(QLocale::c()); }

    std::unique_ptr<MainViewWidget> window() {
        auto widget = std::make_unique<MainViewWidget>(*app, &host);
        widget->resize(1240, 820);
        widget->show();
        settle();
        return widget;
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    static void screenshot(QWidget& widget, const QString& name) {
        QDir().mkpath(DRAV_SCREENSHOT_DIR);
        ASSERT_TRUE(widget.grab().save(QString(DRAV_SCREENSHOT_DIR) + "/" + name + ".png"));
    }
    fs::path savedAudio(const std::string& name) {
        const auto path = fp.paths().audioDirectory() / name;
        test::writeBytes(path, "aac");
        return path;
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

    platform::FakePlatform fp;
    test::WebHost web;
    std::shared_ptr<AppState> app = std::make_shared<AppState>();
    CountingHost host;
};

TEST_F(MainViewWidgetTest, EmptyHomeShowsTheEmptyListTheGreetingAndZeroCards) {
    auto widget = window();
    EXPECT_GE(widget->minimumWidth(), 1100);
    EXPECT_GE(widget->minimumHeight(), 700);
    const auto& items = widget->home()->history()->items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, Kind::empty);
    EXPECT_TRUE(widget->home()->detail()->showsIntro());
    screenshot(*widget, "home-empty");
}

TEST_F(MainViewWidgetTest, AMonthWithFailedAndRetryingEntries) {
    aMonth();
    std::vector<std::function<void()>> pending;
    app->retryTranscriptionHook = [&](const platform::Uuid&, std::function<void()> onDone) {
        pending.push_back(std::move(onDone));
    };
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
        return item.kind == Kind::row && item.index == 2;
    });
    ASSERT_NE(row, items.end());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(60, row->top - list->verticalScrollBar()->value() + 10));
    settle();
    EXPECT_EQ(widget->view().selectedEntryId(), row->id);
    EXPECT_EQ(widget->home()->detail()->body()->toPlainText().toStdString(),
              app->history()->entries.get()[2].text);
    screenshot(*widget, "home-month-picked");
}

TEST_F(MainViewWidgetTest, EachTabBuildsItsPaneAnewAndHomeIsKept) {
    auto widget = window();
    auto* home = widget->home();
    QTest::mouseClick(widget->tab(MainSection::insights), Qt::LeftButton);
    settle();
    EXPECT_EQ(app->mainSection().get(), MainSection::insights);
    EXPECT_TRUE(widget->tab(MainSection::insights)->isSelected());
    QPointer<QWidget> firstPane = widget->content()->currentPane();
    ASSERT_TRUE(firstPane);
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
    EXPECT_EQ(widget->content()->currentPane(), nullptr);

    int built = 0;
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
    EXPECT_EQ(web.eventsAfterSettling("section_opened").size(), 7u);
}

TEST_F(MainViewWidgetTest, ManyChangesInOneTurnAreReadOnce) {
    auto widget = window();
    const int before = widget->refreshCount();
    app->setRecordingState(AppState::RecordingState::recording());
    app->history()->entries = {makeEntry("новая", system_clock::now())};
    app->setMainSection(MainSection::home);
    widget->view().selectEntry(app->history()->entries.get()[0].id);
    EXPECT_EQ(widget->refreshCount(), before);
    settle();
    EXPECT_EQ(widget->refreshCount(), before + 1);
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
        screenshot(*mic, QString("mic-") + name);
        EXPECT_EQ(mic->toolTip().toStdString(), MainView::recordButtonLook(state).help);
    }
    QTest::mouseClick(mic, Qt::LeftButton);  // the host has no coordinator yet
    settle();
    EXPECT_TRUE(app->recordingState().get().is(RS::Kind::error));

    screenshot(*widget->statusPill(), "pill-signed-out");
    QTest::mouseClick(widget->statusPill(), Qt::LeftButton);
    settle();
    EXPECT_EQ(app->mainSection().get(), MainSection::account);
    EXPECT_EQ(host.shows, 1);
    EXPECT_TRUE(
        fp.log().contains(platform::Log::Level::info, "status pill tapped, loggedIn=false"));

    app->account()->signIn("token", TessikAPI::UserDTO{7, "+70000000000", 1.5, 1});
    settle();
    EXPECT_TRUE(widget->statusPill()->signedIn());
    screenshot(*widget->statusPill(), "pill-signed-in");
    mic->hide();
    EXPECT_FALSE(mic->isPulsing()) << "no animation while hidden";
}

TEST_F(MainViewWidgetTest, ScrollingToTheLastRowLoadsTheNextPageOnce) {
    {
        HistoryDB db(fp.paths().dataDirectory() / "history.db");
        db.inTransaction([&] {
            for (int i = 0; i < 450; ++i) {
                db.upsert(makeEntry("запись " + std::to_string(i),
                                    system_clock::now() - minutes(10 * (i + 1))));
            }
        });
    }
    app = std::make_shared<AppState>();
    auto widget = window();
    auto* list = widget->home()->history();
    ASSERT_EQ(app->history()->entries.get().size(), 200u);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    settle();
    EXPECT_EQ(app->history()->entries.get().size(), 400u);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    settle();
    EXPECT_EQ(app->history()->entries.get().size(), 450u);
    EXPECT_FALSE(app->history()->hasMore.get());
    EXPECT_EQ(list->items().back().kind, Kind::row) << "no spinner without a further page";
}

}  // namespace
}  // namespace drav
