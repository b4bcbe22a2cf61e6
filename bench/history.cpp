#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "history/HistoryDB.h"
#include "history/HistoryStore.h"
#include "platform/fake/FakePlatform.h"

namespace {

using drav::HistoryDB;
using drav::HistoryEntry;
using drav::HistoryStore;

// A dictation of ordinary length: about forty words.
const std::string kText =
    "Привет, это обычная диктовка средней длины, в которой человек рассказывает о планах на "
    "неделю, перечисляет задачи и просит коллег посмотреть документ до пятницы, чтобы мы успели "
    "обсудить его на встрече и отправить итоговую версию клиенту без лишних задержек.";

HistoryEntry entryAt(HistoryEntry::Date createdAt) {
    HistoryEntry entry;
    entry.id = drav::platform::Uuid::random();
    entry.createdAt = createdAt;
    entry.durationSec = 12.5;
    entry.text = kText;
    entry.modelUsed = "Быстрая";
    entry.costUSD = 0.0004;
    entry.promptTokens = 900;
    entry.completionTokens = 80;
    entry.appContext = "Firefox";
    return entry;
}

// `total` rows spread over the past, the newest `inLastWeek` of them within the last six days.
void seed(drav::platform::FakePlatform& platform, int total, int inLastWeek) {
    const auto now = platform.clock().now();
    HistoryDB db(platform.paths().dataDirectory() / "history.db");
    db.inTransaction([&] {
        for (int i = 0; i < total; ++i) {
            const auto age = i < inLastWeek ? std::chrono::seconds(i * 6 * 86400 / inLastWeek)
                                            : std::chrono::seconds(8 * 86400 + i * 600);
            db.upsert(entryAt(now - age));
        }
    });
}

// Start-up of the store: open with its checks, purge query, first page of 200.
void BM_OpenAndFirstPage10000(benchmark::State& state) {
    drav::platform::FakePlatform platform;
    seed(platform, 10000, 1000);
    for (auto _ : state) {
        HistoryStore store;
        benchmark::DoNotOptimize(store.entries.get().size());
    }
}
BENCHMARK(BM_OpenAndFirstPage10000)->Unit(benchmark::kMillisecond);

// One dictation stored: upsert, list insert and the count for the cap. At 10000 rows every add
// also trims the oldest row.
void BM_AddOne(benchmark::State& state) {
    drav::platform::FakePlatform platform;
    seed(platform, static_cast<int>(state.range(0)), 0);
    HistoryStore store;
    for (auto _ : state) {
        store.add(entryAt(platform.clock().now()));
        // Keep the list at one page, as at the start of a session.
        state.PauseTiming();
        store.entries.modify([](std::vector<HistoryEntry>& list) { list.pop_back(); });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddOne)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The HUD's count on every redraw, with 1000 dictations in the last week.
void BM_WordsLastWeek1000(benchmark::State& state) {
    drav::platform::FakePlatform platform;
    seed(platform, 10000, 1000);
    HistoryStore store;
    for (auto _ : state) benchmark::DoNotOptimize(store.wordsLastWeek());
}
BENCHMARK(BM_WordsLastWeek1000)->Unit(benchmark::kMillisecond);

}  // namespace
