/*
 * Runs the engine over a fake whisper library and a fake audio decoder, so the tests set the
 * results, failures and timing. The path under test is: load a context at construction, decode the
 * recording, choose a thread count from the machine's load, run whisper_full, then join, trim and
 * repair the segments. Test and engine share the library object, so calls can be counted even
 * after the engine is gone. The concurrent tests use promises to know when a run is inside
 * whisper_full.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/fake/FakePlatform.h"
#include "speech/WhisperEngine.h"
#include "speech/WhisperEngineError.h"
#include "tests/speech/FakeWhisperLibrary.h"

namespace drav {
namespace {

using platform::AudioDecodeError;
using platform::CancelToken;
using platform::Log;
using WhisperKind = WhisperEngineError::Kind;

class WhisperEngineTest : public testing::Test {
protected:
    // An engine on an idle machine of `processors` cores.
    std::shared_ptr<WhisperEngine> makeEngine(int processors = 8) {
        return std::make_shared<WhisperEngine>(library, modelPath, [processors] {
            return platform::ProcessorLoad{processors, processors, processors, 0};
        });
    }

    // Runs a transcription that is expected to fail and hands back its exception.
    std::exception_ptr failure(WhisperEngine& engine, const std::filesystem::path& file,
                               const CancelToken& cancel = {}) {
        try {
            engine.transcribe(file, cancel);
        } catch (...) {
            // Handing the exception back as a pointer keeps its type, so the caller can rethrow it
            // and tell a wrapped error from one passed through.
            return std::current_exception();
        }
        // FAIL returns without a value and cannot be used in a function that returns one, hence
        // the non-fatal form.
        ADD_FAILURE() << "the transcription did not fail";
        return nullptr;
    }

    platform::FakePlatform platform;
    std::shared_ptr<test::FakeWhisperLibrary> library =
        std::make_shared<test::FakeWhisperLibrary>();
    std::string modelPath = "/models/ggml-large-v3-turbo-q5_0.bin";
    // Works as a key: the fake decoder returns the samples or the error a test has tied to this
    // path.
    std::filesystem::path recording = "/tmp/tessik-1.m4a";
};

TEST_F(WhisperEngineTest, LoadsWithGpuAndFlashAttentionAndLogsThePath) {
    auto engine = makeEngine();
    ASSERT_EQ(library->initPaths(), std::vector<std::string>{modelPath});
    const auto params = library->lastContextParams();
    ASSERT_TRUE(params);
    EXPECT_TRUE(params->useGpu);
    EXPECT_TRUE(params->flashAttn);
    EXPECT_TRUE(
        platform.log().contains(Log::Level::info, "Whisper context loaded from " + modelPath));
    EXPECT_EQ(engine->modelPath(), modelPath);
}

TEST_F(WhisperEngineTest, ANullContextIsALoadFailureAndNothingIsLoggedOrFreed) {
    library->setInitFails(true);
    try {
        makeEngine();
        FAIL() << "the load did not fail";
    } catch (const WhisperEngineError& error) {
        EXPECT_EQ(error.kind, WhisperKind::modelLoadFailed);
        EXPECT_EQ(error.description(), "Не получилось загрузить модель: init_from_file вернул nil");
    }
    EXPECT_TRUE(platform.log().lines().empty());
    EXPECT_EQ(library->freeCount(), 0);
}

TEST_F(WhisperEngineTest, TheContextIsFreedExactlyOnceWithTheEngine) {
    auto engine = makeEngine();
    auto second = engine;
    engine.reset();
    EXPECT_EQ(library->freeCount(), 0);
    second.reset();
    EXPECT_EQ(library->freeCount(), 1);
    EXPECT_EQ(library->liveContexts(), 0);
}

TEST_F(WhisperEngineTest, ParametersFollowTheFieldTableWithThreadsFromTheProcessorCount) {
    // Two processors are held back and the rest is limited to the range 1 to 8: 6 gives 4, 2 gives
    // 1 instead of 0, 64 gives 8.
    const struct {
        int processors;
        int threads;
    } cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {6, 4}, {10, 8}, {12, 8}, {64, 8}};
    platform.audioDecoder().setSamples(recording, {0.1f, -0.2f});
    library->setSegments({" да"});
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.processors << " processors");
        EXPECT_EQ(WhisperEngine::threadCount(c.processors), c.threads);
        makeEngine(c.processors)->transcribe(recording, {});
        const auto params = library->lastFullParams();
        ASSERT_TRUE(params);
        EXPECT_EQ(params->strategy, WhisperLibrary::SamplingStrategy::greedy);
        EXPECT_EQ(params->nThreads, c.threads);
        EXPECT_EQ(params->offsetMs, 0);
        EXPECT_FALSE(params->translate);
        EXPECT_TRUE(params->noContext);
        EXPECT_FALSE(params->singleSegment);
        EXPECT_FALSE(params->printSpecial);
        EXPECT_FALSE(params->printProgress);
        EXPECT_FALSE(params->printRealtime);
        EXPECT_FALSE(params->printTimestamps);
        EXPECT_EQ(params->language, "ru");
        EXPECT_FALSE(params->detectLanguage);
        EXPECT_FALSE(params->suppressBlank);
        EXPECT_EQ(params->noSpeechThold, 0.0f);
        EXPECT_TRUE(params->abortCallback);
        EXPECT_EQ(library->lastSamples(), (std::vector<float>{0.1f, -0.2f}));
    }
}

// Each transcription reads the machine anew: hardware threads of one core count once, and the
// processors other programs keep busy are left to them.
TEST_F(WhisperEngineTest, ThreadsLeaveTheProcessorsOthersKeepBusy) {
    // The expected counts fit the smallest of three limits, but at least 1: configured processors
    // less two within 1 to 8, cores, and online processors less the load, rounded down. Load 3.2
    // on 8 cores gives 6, 8 and 4, so 4 threads; load 30 makes the last negative and leaves 1.
    const struct {
        const char* machine;
        platform::ProcessorLoad load;
        int threads;
    } cases[] = {
        {"idle, 8 cores", {8, 8, 8, 0.3}, 6},
        {"idle, 4 cores of 2 hardware threads", {8, 8, 4, 0}, 4},
        {"load 3.2 on 8 cores", {8, 8, 8, 3.2}, 4},
        {"load 8 on 8 cores", {8, 8, 8, 8}, 1},
        {"load 30 on 8 cores", {8, 8, 8, 30}, 1},
        {"12 configured, 4 online", {12, 4, 4, 0}, 4},
        {"idle, 2 cores", {2, 2, 2, 0}, 1},
    };
    platform::ProcessorLoad current;
    // The load function reads current by reference, so one engine sees a new machine on each turn;
    // an engine that kept its first reading would fail from the second row.
    auto engine = std::make_shared<WhisperEngine>(library, modelPath, [&] { return current; });
    platform.audioDecoder().setSamples(recording, {0.1f, -0.2f});
    library->setSegments({" да"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        EXPECT_EQ(WhisperEngine::threadCount(c.load), c.threads);
        current = c.load;
        engine->transcribe(recording, {});
        ASSERT_TRUE(library->lastFullParams());
        EXPECT_EQ(library->lastFullParams()->nThreads, c.threads);
    }
}
TEST_F(WhisperEngineTest, SegmentsAreJoinedAsTheyStandThenTrimmedAndRepaired) {
    // Joining comes before repair: repairing each segment alone would spoil both halves of a split
    // letter. A segment without text is skipped, and a byte that can never be UTF-8 becomes
    // U+FFFD.
    const struct {
        std::vector<std::optional<std::string>> segments;
        const char* text;
    } cases[] = {
        {{" a", " b"}, "a b"},
        {{" При", "вет", " мир."}, "Привет мир."},
        {{" a", std::nullopt, " b"}, "a b"},
        // whisper.cpp may cut a letter between two segments: "П" is D0 9F.
        {{" \xD0", "\x9F\xD1\x80\xD0\xB8"}, "При"},
        {{" a\xFF"}, "a\xEF\xBF\xBD"},
        {{"\n  ", " \t"}, ""},
        {{}, ""},
    };
    platform.audioDecoder().setSamples(recording, std::vector<float>(160, 0.5f));
    auto engine = makeEngine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        library->setSegments(c.segments);
        EXPECT_EQ(engine->transcribe(recording, {}), c.text);
    }
}

TEST_F(WhisperEngineTest, LogsTheReadTheRunEverySegmentAndThePreview) {
    std::vector<float> samples(24000, 0.25f);
    // The negative sample shows that the peak is taken by absolute value; 24000 samples at 16 kHz
    // make the 1.50 s of the log.
    samples[100] = -0.75f;
    platform.audioDecoder().setSamples(recording, samples);
    library->setSegments({" Привет,", std::nullopt, " " + std::string(90, 'x')});
    auto engine = makeEngine();
    platform.log().clear();

    const auto text = engine->transcribe(recording, {});

    const auto lines = platform.log().texts();
    ASSERT_EQ(lines.size(), 5u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Whisper: read 24000 samples (~1.50s @ 16kHz), peak=0.7500");
    // The elapsed time varies, so the line is compared by its start and its last 13 characters.
    // The count of 3 includes the segment without text, which gets no line of its own.
    EXPECT_EQ(lines[1].rfind("Whisper: whisper_full ok in ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].substr(lines[1].size() - 13), "s, segments=3");
    EXPECT_EQ(lines[2], "Whisper: segment[0]=\" Привет,\"");
    // A segment is quoted up to 60 characters: the space and 59 letters.
    EXPECT_EQ(lines[3], "Whisper: segment[2]=\" " + std::string(59, 'x') + "\"");
    // Lengths are in characters, not bytes: 8 for the Russian word with comma and space plus 90
    // make 98. The preview stops at 80, which is 8 plus 72.
    EXPECT_EQ(lines[4],
              "Whisper: got text len=98 preview=\"Привет, " + std::string(72, 'x') + "\"");
    EXPECT_EQ(text, "Привет, " + std::string(90, 'x'));
}

TEST_F(WhisperEngineTest, AnEmptyRecordingGivesEmptyTextWithoutCallingWhisper) {
    platform.audioDecoder().setSamples(recording, {});
    auto engine = makeEngine();
    EXPECT_EQ(engine->transcribe(recording, {}), "");
    EXPECT_EQ(library->fullCount(), 0);
    EXPECT_TRUE(platform.log().contains(Log::Level::error,
                                        "Whisper: empty samples buffer — returning empty text"));
}

TEST_F(WhisperEngineTest, AFailedRunReportsTranscriptionFailedAndTheEngineStaysUsable) {
    platform.audioDecoder().setSamples(recording, {0.1f});
    auto engine = makeEngine();
    library->setFullResult(-6);
    try {
        engine->transcribe(recording, {});
        FAIL() << "the run did not fail";
    } catch (const WhisperEngineError& error) {
        EXPECT_EQ(error.kind, WhisperKind::transcriptionFailed);
        EXPECT_EQ(error.description(), "Распознавание не удалось");
    }
    EXPECT_TRUE(
        platform.log().contains(Log::Level::error, "Whisper: whisper_full returned -6 (failure)"));

    // The same engine goes on with its context; the single load counted at the end shows that a
    // failed run does not force a reload.
    library->setFullResult(0);
    library->setSegments({" снова"});
    EXPECT_EQ(engine->transcribe(recording, {}), "снова");
    EXPECT_EQ(library->initCount(), 1);
}

TEST_F(WhisperEngineTest, AudioThatCannotBeOpenedIsOursToExplainAReadErrorPassesUnchanged) {
    auto engine = makeEngine();
    // No samples were set for this file: the fake fails to open it.
    const auto missing = failure(*engine, "/tmp/missing.m4a");
    // Rethrowing sorts the failures by type: a file that cannot be opened is wrapped with a
    // message, while a read error keeps the decoder's type and text.
    try {
        std::rethrow_exception(missing);
    } catch (const WhisperEngineError& error) {
        EXPECT_EQ(error.kind, WhisperKind::audioReadFailed);
        EXPECT_EQ(error.description(),
                  "Не получилось прочитать аудио: Файл не найден: /tmp/missing.m4a");
    } catch (...) {
        ADD_FAILURE() << "not a WhisperEngineError: " << describe(missing);
    }

    platform.audioDecoder().setError(
        recording, AudioDecodeError(AudioDecodeError::Kind::readFailed, "битый пакет"));
    const auto broken = failure(*engine, recording);
    try {
        std::rethrow_exception(broken);
    } catch (const AudioDecodeError& error) {
        EXPECT_EQ(error.kind, AudioDecodeError::Kind::readFailed);
        EXPECT_EQ(error.description(), "битый пакет");
    } catch (...) {
        ADD_FAILURE() << "the read error was wrapped: " << describe(broken);
    }
    EXPECT_EQ(library->fullCount(), 0);
}

// A timed-out dictation cancels its token: whisper.cpp must stop through its abort callback, so
// the engine is free for the next dictation at once.
TEST_F(WhisperEngineTest, CancellationStopsWhisperThroughItsAbortCallbackAndIsLogged) {
    platform.audioDecoder().setSamples(recording, {0.1f});
    auto engine = makeEngine();
    std::promise<void> started;
    // The hook signals that the run has begun, then loops until the engine's callback returns
    // true. Its non-zero result looks like a failure, and the engine has to report it as a
    // cancellation.
    library->setDuringFull([&](const WhisperLibrary::FullParams& params) {
        started.set_value();
        // Like ggml: compute until the callback says stop.
        while (!params.abortCallback()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
    });
    CancelToken cancel;
    // The async policy is needed: a deferred task would start at get, and the wait below would
    // never end.
    auto run =
        std::async(std::launch::async, [&] { return engine->transcribe(recording, cancel); });
    // Cancelling earlier could end the call before whisper starts, and the abort callback would go
    // untested.
    started.get_future().wait();
    cancel.cancel();
    EXPECT_THROW(run.get(), CancelledError);
    EXPECT_TRUE(platform.log().contains(Log::Level::info, "Whisper: transcription cancelled"));
    EXPECT_FALSE(
        platform.log().containsPrefix(Log::Level::error, "Whisper: whisper_full returned"));

    // The hook must go first: a second run through it would set the same promise twice and throw.
    library->setDuringFull(nullptr);
    library->setSegments({" дальше"});
    EXPECT_EQ(engine->transcribe(recording, {}), "дальше");
}

TEST_F(WhisperEngineTest, ASecondTranscriptionWaitsForTheFirstOrLeavesWhenCancelled) {
    platform.audioDecoder().setSamples(recording, {0.1f});
    auto engine = makeEngine();
    std::promise<void> started;
    std::promise<void> release;
    auto released = release.get_future().share();
    // Holds the first run inside whisper until the test releases it, so the engine stays busy for
    // the second call.
    library->setDuringFull([&](const WhisperLibrary::FullParams&) {
        started.set_value();
        released.wait();
        return 0;
    });
    library->setSegments({" первая"});
    auto first = std::async(std::launch::async, [&] { return engine->transcribe(recording, {}); });
    started.get_future().wait();

    CancelToken cancel;
    auto second =
        std::async(std::launch::async, [&] { return engine->transcribe(recording, cancel); });
    // The cancel may come before the second call starts to wait or during the wait; both must end
    // in CancelledError.
    cancel.cancel();
    // This returns while the first run is still held, which shows that a cancelled waiter leaves
    // without its turn.
    EXPECT_THROW(second.get(), CancelledError);
    EXPECT_EQ(library->fullCount(), 1);

    release.set_value();
    EXPECT_EQ(first.get(), "первая");
}

TEST_F(WhisperEngineTest, AnAlreadyCancelledTokenNeverReachesWhisper) {
    // Samples are set so that the cancel, and not a missing file, is what stops the call.
    platform.audioDecoder().setSamples(recording, {0.1f});
    auto engine = makeEngine();
    CancelToken cancel;
    cancel.cancel();
    EXPECT_THROW(engine->transcribe(recording, cancel), CancelledError);
    EXPECT_EQ(library->fullCount(), 0);
}

}  // namespace
}  // namespace drav
