// The hotkey's hand-over as the compositor's key bindings run it on every press and release: a
// process started that connects to the running program, writes one word and ends. Against
// /bin/true, the least any process start costs, and against the whole program doing the same.
// Real time, with the running program's channel listening in a private runtime folder.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include "platform/InstanceChannel.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

using namespace drav;
using platform::InstanceChannel;

// The running program's side: its channel takes every word.
class RunningProgram {
public:
    RunningProgram() {
        chmod(runtime_.path().c_str(), 0700);
        const auto folder = InstanceChannel::folder();
        if (folder) channel_ = InstanceChannel::claim(*folder);
        if (channel_) channel_->listen(fake_.queue(), [this](const std::string&) { ++taken_; });
    }
    bool isListening() const { return channel_ != nullptr; }
    // Lets the posted words run, so they do not pile up.
    void drain() { fake_.queue().runUntilIdle(); }

private:
    platform::FakePlatform fake_;
    test::TempDir runtime_;
    test::ScopedEnvironment environment_{"XDG_RUNTIME_DIR", runtime_.path().string()};
    std::unique_ptr<InstanceChannel> channel_;
    int taken_ = 0;
};

void HandOver(benchmark::State& state, const char* program, const char* argument) {
    RunningProgram running;
    if (!running.isListening()) {
        state.SkipWithError("the instance channel could not listen");
        return;
    }
    char* const arguments[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    for (auto _ : state) {
        pid_t pid = -1;
        if (posix_spawn(&pid, program, nullptr, nullptr, arguments, environ) != 0) {
            state.SkipWithError("could not start the program");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the hand-over failed");
            return;
        }
        state.PauseTiming();
        running.drain();
        state.ResumeTiming();
    }
}

void configure(benchmark::internal::Benchmark* benchmark) {
    benchmark->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(15)
        ->ReportAggregatesOnly(true);
}

BENCHMARK_CAPTURE(HandOver, bin_true, "/bin/true", nullptr)->Apply(configure);
BENCHMARK_CAPTURE(HandOver, drav_hotkey_press, DRAV_HOTKEY_BINARY, "--press")->Apply(configure);
BENCHMARK_CAPTURE(HandOver, drav_press, DRAV_BINARY, "--press")->Apply(configure);

}  // namespace
