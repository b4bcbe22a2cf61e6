/*
 * Times 100,000 small closures through two main queues: the run-loop queue, filled from a worker
 * thread while the calling thread drains it, and the manual queue, filled and then drained on one
 * thread.
 */
#include <benchmark/benchmark.h>

#include <thread>

#include "base/RunLoopMainQueue.h"
#include "platform/fake/ManualMainQueue.h"

namespace {

constexpr int kClosures = 100000;

// Posting 100 000 closures from a worker thread and draining them on the main thread.
void BM_RunLoopPost100k(benchmark::State& state) {
    for (auto _ : state) {
        drav::platform::RunLoopMainQueue queue;
        int ran = 0;
        std::thread worker([&] {
            for (int i = 0; i < kClosures; ++i) queue.post([&] { ++ran; });
            // Posted after the counting closures; this is what ends run() below, so the loop
            // returns and the worker can be joined.
            queue.post([&] { queue.quit(); });
        });
        queue.run();
        worker.join();
        benchmark::DoNotOptimize(ran);
    }
    state.SetItemsProcessed(state.iterations() * kClosures);
}
BENCHMARK(BM_RunLoopPost100k)->Unit(benchmark::kMillisecond);

void BM_ManualQueuePost100k(benchmark::State& state) {
    for (auto _ : state) {
        drav::platform::ManualMainQueue queue;
        int ran = 0;
        for (int i = 0; i < kClosures; ++i) queue.post([&] { ++ran; });
        queue.runUntilIdle();
        benchmark::DoNotOptimize(ran);
    }
    state.SetItemsProcessed(state.iterations() * kClosures);
}
BENCHMARK(BM_ManualQueuePost100k)->Unit(benchmark::kMillisecond);

}  // namespace
