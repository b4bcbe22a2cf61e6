#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "platform/audio/LevelMeter.h"
#include "platform/audio/PulseCaptureSource.h"
#include "platform/audio/PulseSounds.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/Eventually.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/Tier.h"

namespace drav::platform {
namespace {

using test::eventually;

TEST(PulseSounds, HasItsFourShortSoundsAndNothingElse) {
    for (const char* name : {"Pop", "Purr", "Bottle", "Glass"}) {
        SCOPED_TRACE(name);
        const auto samples = PulseSounds::synthesise(name);
        ASSERT_FALSE(samples.empty());
        EXPECT_LT(samples.size(), std::size_t(PulseSounds::sampleRate));  // under a second
        float peak = 0;
        for (float s : samples) peak = std::max(peak, std::abs(s));
        EXPECT_GT(peak, 0.5f);
        EXPECT_LE(peak, 1.0f);
        // Starts and ends quietly: no click.
        EXPECT_LT(std::abs(samples.front()), 0.05f);
        EXPECT_LT(std::abs(samples.back()), 0.1f);
    }
    for (const char* name : {"", "pop", "Funk", "Glass "}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(PulseSounds::synthesise(name).empty());
    }
}

TEST(PulseSounds, WithoutAServerPlayingReturnsAtOnceAndLogsWhy) {
    FakePlatform fake;
    {
        PulseSounds sounds({"unix:/nonexistent/drav/socket", "", std::chrono::milliseconds(500)});
        sounds.play("Pop", 1.0f);
        EXPECT_TRUE(eventually(
            [&] { return fake.log().containsPrefix(Log::Level::error, "Sounds: PulseAudio: "); }));
    }
}

// Keeps this thread, and the threads and programs it starts, on one processor while it lives: a
// thread that lets go of a lock is then followed at once by the others, as on a busy machine.
class OneProcessor {
public:
    OneProcessor() {
        sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneProcessor() { sched_setaffinity(0, sizeof before_, &before_); }

private:
    cpu_set_t before_;
};

// Plays into the private server's null sink and listens on its monitor.
class PulsePlayback : public testing::Test {
protected:
    PulsePlayback() = default;
    // The server, the sounds and the monitor all share one processor.
    explicit PulsePlayback(bool oneProcessor) {
        if (oneProcessor) oneProcessor_.emplace();
    }
    void SetUp() override {
        if (!server_.isRunning()) DRAV_TIER_UNAVAILABLE(server_.whyNot());
        source_ = std::make_unique<PulseCaptureSource>(
            PulseServer{server_.address(), test::PrivatePulseServer::monitorName,
                        std::chrono::milliseconds(5000)},
            44100);
        source_->start([this](const float* s, std::size_t n) { meter_.add(s, n); },
                       [](const std::string&) {});
    }
    void TearDown() override {
        if (source_) source_->stop();
    }
    PulseServer sink() const {
        return {server_.address(), test::PrivatePulseServer::sinkName,
                std::chrono::milliseconds(5000)};
    }
    std::optional<OneProcessor> oneProcessor_;
    test::PrivatePulseServer server_;
    LevelMeter meter_{2646};
    std::unique_ptr<PulseCaptureSource> source_;
};

TEST_F(PulsePlayback, PlaysASoundThroughTheServer) {
    PulseSounds sounds(sink());
    sounds.play("Glass", 1.0f);
    EXPECT_TRUE(eventually([&] { return meter_.highest() > -30; })) << meter_.highest();
}

// Quitting right after a sound: the server's answers for a playing sound may still be on their
// way while the sounds go away. Under AddressSanitizer a stray callback is a report.
class PulsePlaybackOnOneProcessor : public PulsePlayback {
protected:
    PulsePlaybackOnOneProcessor() : PulsePlayback(true) {}
};

TEST_F(PulsePlaybackOnOneProcessor, GoingAwayWhileASoundPlaysIsSafe) {
    for (int round = 0; round < 200; ++round) {
        PulseSounds sounds(sink());
        sounds.play("Pop", 1.0f);
        sounds.play("Bottle", 1.0f);
        // From before the stream connects to after the server drained it (Pop lasts 80 ms).
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 25 * 5));
    }
    EXPECT_TRUE(eventually([&] { return meter_.highest() > -30; })) << meter_.highest();
}

TEST_F(PulsePlayback, AnUnknownSoundOrZeroVolumeIsSilence) {
    {
        PulseSounds sounds(sink());
        sounds.play("Trumpet", 1.0f);
        sounds.play("Pop", 0.0f);
        // Then a known sound, so we know the two before it had their turn.
        sounds.play("Purr", 0.01f);
        EXPECT_TRUE(eventually([&] { return meter_.highest() > -160; }));
    }
    // Purr at 1 % volume stays near -45 dBFS or below: nothing louder played before it.
    EXPECT_LT(meter_.highest(), -40);
}

}  // namespace
}  // namespace drav::platform
