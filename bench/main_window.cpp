// The main window over a full history: 10 000 entries spread over a year, one in ten with a saved
// recording and one in ten with a recording that is gone, so the file test runs as it does for a
// user. The day grouping, the window's first paint, a new dictation arriving at the top, and one
// scroll step of the list.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "history/HistoryStore.h"
#include "platform/fake/FakePlatform.h"
#include "ui/main/HistoryListView.h"
#include "ui/main/HomeSection.h"
#include "ui/main/MainViewWidget.h"

namespace drav {
namespace {

using namespace std::chrono;

namespace fs = std::filesystem;

// The index alone picks an entry's traits, so the mix is the same in every run. Index 57 takes
// texts[1], falls under notes (57 % 3 is 0), then loses its text to the error (57 % 50 is 7).
HistoryEntry entry(int i, system_clock::time_point at, const fs::path& audio) {
    HistoryEntry e;
    e.id = platform::Uuid::random();
    e.createdAt = at;
    static const char* const texts[] = {
        "Короткая заметка",
        "Созвон с командой в четверг: обсудить релиз, список задач и сроки. Потом написать "
        "итоги в общий чат и разослать приглашения.",
        "Купить молоко\nПозвонить маме\nЗаписаться к врачу",
        "Идея: сделать тёмную тему для настроек и проверить, как она смотрится на маленьких "
        "экранах, а заодно поправить отступы в карточках статистики."};
    e.text = texts[i % 4];
    if (i % 3 == 0) e.category = TextCategory::notes;
    if (i % 50 == 7) {
        e.text.clear();
        e.errorMessage = "LLM не ответил за 25 сек.";
    }
    // The two remainders differ, so an entry gets at most one path. Fixture creates kept.m4a but
    // not gone.m4a. The failed entries' indices end in 7, so they have neither.
    if (i % 10 == 3) e.audioPath = (audio / "kept.m4a").string();
    if (i % 10 == 8) e.audioPath = (audio / "gone.m4a").string();
    return e;
}

// A year of dictations, newest first: about 27 a day.
std::vector<HistoryEntry> aYear(int count, const fs::path& audio) {
    std::vector<HistoryEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    const auto now = system_clock::now();
    // Whole seconds: for 10,000 entries, 31,536,000 / 10,000 gives 3153 s, so the oldest entry
    // lies just under 365 days back. The count divides here and must not be zero.
    const auto step = duration_cast<seconds>(hours(24 * 365)) / count;
    for (int i = 0; i < count; ++i) entries.push_back(entry(i, now - step * i, audio));
    return entries;
}

// fp is declared before app, so the fake platform is in place when AppState's constructor runs,
// and the fixture lets go of app before fp is destroyed.
struct Fixture {
    Fixture() {
        fs::create_directories(audio());
        std::ofstream(audio() / "kept.m4a") << "aac";
        app->history()->entries = aYear(10000, audio());
    }
    fs::path audio() { return fp.paths().audioDirectory(); }
    platform::FakePlatform fp;  // its folders live in a temporary directory
    std::shared_ptr<AppState> app = std::make_shared<AppState>();
};

// The moment is taken once, before the loop, so each iteration groups against the same day
// boundaries.
void BM_GroupTenThousandEntries(benchmark::State& state) {
    Fixture fixture;
    MainView view(*fixture.app, nullptr);
    const auto now = system_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(view.groupedHistory(now));
}

// The widget is built inside the loop, so its construction, layout and destruction are timed along
// with the paint.
void BM_HomeFirstPaint(benchmark::State& state) {
    Fixture fixture;
    QImage image(QSize(1240, 820), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        MainViewWidget widget(*fixture.app, nullptr);
        widget.resize(1240, 820);
        widget.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The first paint comes before the loop and stays out of the timing. The history grows by one
// entry an iteration, from 10,000 upwards.
void BM_NewTopEntryLaidOutAndPainted(benchmark::State& state) {
    Fixture fixture;
    MainViewWidget widget(*fixture.app, nullptr);
    widget.resize(1240, 820);
    QImage image(QSize(1240, 820), QImage::Format_ARGB32_Premultiplied);
    widget.render(&image);
    int i = 0;
    for (auto _ : state) {
        // Inserting at the front moves the whole vector along by one; that cost is part of the
        // figure.
        fixture.app->history()->entries.modify([&](std::vector<HistoryEntry>& list) {
            list.insert(list.begin(), entry(i++, system_clock::now(), fixture.audio()));
        });
        widget.home()->refresh();
        widget.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The same paint with an unchanged history: a baseline for telling the paint's share of the
// new-entry figure from that of the insertion and refresh.
void BM_WindowRepaintOnly(benchmark::State& state) {
    Fixture fixture;
    MainViewWidget widget(*fixture.app, nullptr);
    widget.resize(1240, 820);
    QImage image(QSize(1240, 820), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        widget.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The refresh without a paint and without new data, the other half of that comparison.
void BM_HomeRefreshOnly(benchmark::State& state) {
    Fixture fixture;
    MainViewWidget widget(*fixture.app, nullptr);
    widget.resize(1240, 820);
    for (auto _ : state) widget.home()->refresh();
}

void BM_ScrollStep(benchmark::State& state) {
    Fixture fixture;
    MainViewWidget widget(*fixture.app, nullptr);
    widget.resize(1240, 820);
    // Shown and laid out, so the list has the viewport the user sees and notices its rows.
    widget.show();
    // Lets the events that show() queued be handled before the viewport's size is read for the
    // image.
    QApplication::processEvents();
    auto* list = widget.home()->history();
    QImage image(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    list->viewport()->render(&image);
    auto* bar = list->verticalScrollBar();
    for (auto _ : state) {
        // The scroll bar clamps to its maximum, so a step past the end repaints the last position.
        bar->setValue(bar->value() + bar->singleStep());
        list->viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// Each repetition calls the function again and so builds a new fixture; the report gives
// aggregates such as mean and median instead of five rows.
BENCHMARK(BM_GroupTenThousandEntries)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_HomeFirstPaint)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_NewTopEntryLaidOutAndPainted)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_WindowRepaintOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeRefreshOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace drav
