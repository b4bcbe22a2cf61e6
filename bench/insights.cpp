#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>

#include "history/HistoryDB.h"
#include "history/HistoryStore.h"
#include "history/InsightsBuilder.h"
#include "history/InsightsStore.h"
#include "platform/fake/FakePlatform.h"

namespace {

using drav::HistoryDB;
using drav::HistoryEntry;
using drav::HistoryStore;
using drav::InsightsStore;
using drav::TextCategory;

// Dictations of ordinary length, about forty words each, in both of the users' languages.
const std::array<std::string, 3> kTexts{
    "Привет, это обычная диктовка средней длины, в которой человек рассказывает о планах на "
    "неделю, перечисляет задачи и просит коллег посмотреть документ до пятницы, чтобы мы успели "
    "обсудить его на встрече и отправить итоговую версию клиенту без лишних задержек.",
    "Напомни мне завтра позвонить в банк, уточнить статус перевода и заодно спросить про "
    "кредитную карту; после этого нужно написать Марине про отчёт за третий квартал, 2026 год.",
    "Quick note for the release: the installer should check the previous version, migrate the "
    "settings and keep the history database intact while the upgrade runs in the background."};

// `count` rows, one every 50 minutes back from now, so they cover about a year of days.
void seed(drav::platform::FakePlatform& platform, int count) {
    const auto now = platform.clock().now();
    HistoryDB db(platform.paths().dataDirectory() / "history.db");
    db.inTransaction([&] {
        for (int i = 0; i < count; ++i) {
            HistoryEntry entry;
            entry.id = drav::platform::Uuid::random();
            entry.createdAt = now - std::chrono::minutes(50 * i);
            entry.durationSec = 12.5;
            entry.text = kTexts[static_cast<std::size_t>(i) % kTexts.size()];
            entry.modelUsed = "Быстрая";
            entry.category = drav::allTextCategories[static_cast<std::size_t>(i) % 8];
            db.upsert(entry);
        }
    });
}

// The whole rebuild the insights pane asks for: scan, sums, top words, heat map, atomic save.
void BM_Recompute10000(benchmark::State& state) {
    drav::platform::FakePlatform platform;
    seed(platform, 10000);
    auto history = std::make_shared<HistoryStore>();
    InsightsStore store(history);
    for (auto _ : state) {
        store.recompute();
        benchmark::DoNotOptimize(store.insights.get()->totalWords);
    }
}
BENCHMARK(BM_Recompute10000)->Unit(benchmark::kMillisecond);

// The sums alone over texts already in memory: what the scan adds is the difference.
void BM_BuildFromMemory10000(benchmark::State& state) {
    const auto now = std::chrono::system_clock::now();
    for (auto _ : state) {
        drav::InsightsBuilder builder(now);
        for (int i = 0; i < 10000; ++i)
            builder.add(kTexts[static_cast<std::size_t>(i) % kTexts.size()],
                        now - std::chrono::minutes(50 * i), 12.5, TextCategory::notes);
        benchmark::DoNotOptimize(builder.build(std::nullopt).totalWords);
    }
}
BENCHMARK(BM_BuildFromMemory10000)->Unit(benchmark::kMillisecond);

}  // namespace
