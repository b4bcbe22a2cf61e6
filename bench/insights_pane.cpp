// The insights pane from a full snapshot at the main window's size: the model rebuilt and the pane
// painted once; and the whole redraw a store change causes (model, views built anew, laid out,
// painted, the old views deleted).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLocale>
#include <chrono>

#include "base/Calendar.h"
#include "core/AppState.h"
#include "history/InsightsStore.h"
#include "platform/fake/FakePlatform.h"
#include "ui/panes/InsightsPane.h"

namespace drav {
namespace {

Insights fullSnapshot(Insights::Date now) {
    Insights insights;
    insights.generatedAt = now;
    insights.totalWords = 48'230;
    insights.avgWordsPerMinute = 118.4;
    insights.daysUsed = 57;
    for (TextCategory category : allTextCategories)
        insights.categoryBreakdown[std::string(rawValue(category))] =
            10 + static_cast<int>(category) * 7;
    for (int i = 0; i < 15; ++i) insights.topWords["слово" + std::to_string(i)] = 40 - i;
    for (int back = 0; back < 28; ++back) {
        const auto day = platform::localDay(now - std::chrono::hours(24 * back));
        insights.heatmap[platform::dayKey(*day)] = (back * 37) % 500;
    }
    return insights;
}

void BM_InsightsPaneFullRedraw(benchmark::State& state) {
    platform::FakePlatform fp;
    AppState appState;
    appState.insights()->insights = fullSnapshot(fp.clock().now());
    InsightsPane pane(appState);
    pane.resize(1240, 820);
    QImage image(pane.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        pane.redraw();
        image.fill(Qt::black);
        pane.render(&image);
        benchmark::DoNotOptimize(image.constBits());
        // The replaced views go, as the event loop would drop them after the paint.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

BENCHMARK(BM_InsightsPaneFullRedraw)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// What a redraw must compute and show: the model from the snapshot, and one paint of the pane.
void BM_InsightsPaneModelAndPaint(benchmark::State& state) {
    platform::FakePlatform fp;
    AppState appState;
    appState.insights()->insights = fullSnapshot(fp.clock().now());
    InsightsPane pane(appState);
    pane.resize(1240, 820);
    const LocaleFormatter formatter;
    QImage image(pane.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const InsightsPaneModel model(*appState.insights()->insights.get(), fp.clock().now(),
                                      formatter);
        benchmark::DoNotOptimize(&model);
        image.fill(Qt::black);
        pane.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_InsightsPaneModelAndPaint)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The model alone.
void BM_InsightsPaneModelOnly(benchmark::State& state) {
    platform::FakePlatform fp;
    const Insights snapshot = fullSnapshot(fp.clock().now());
    const LocaleFormatter formatter;
    for (auto _ : state) {
        const InsightsPaneModel model(snapshot, fp.clock().now(), formatter);
        benchmark::DoNotOptimize(&model);
    }
}
BENCHMARK(BM_InsightsPaneModelOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace drav
