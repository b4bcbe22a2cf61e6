/*
 * Checks that a cache of loaded Whisper models hands one engine to its callers, keeps it until an
 * unload, and refuses unfit model files before the library sees them. The fixture joins a fake
 * platform, a fake library that counts contexts and a fresh cache, so a test writes a model file,
 * asks for an engine and reads the counts. Contexts are freed on a worker, so a test must run the
 * platform queue before it expects a free. The concurrent tests hold the library inside its init
 * to fix the order of the threads. The last test reaches the same cache through the pipeline and
 * the process-wide instance.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "platform/fake/FakePlatform.h"
#include "speech/LocalWhisperEngineCache.h"
#include "speech/LocalWhisperPipeline.h"
#include "speech/ModelDownloader.h"
#include "speech/WhisperEngineError.h"
#include "tests/speech/FakeWhisperLibrary.h"
#include "tests/speech/TurboModel.h"

namespace drav {
namespace {

using platform::CancelToken;
using platform::Log;
using WhisperKind = WhisperEngineError::Kind;

using test::turbo;

// A model file of the given size that starts with `head`; sparse, so the published size of
// half a gigabyte costs nothing on disk.
void writeModelFile(const std::filesystem::path& file, std::int64_t size,
                    std::string_view head = "lmgg") {
    // O_TRUNC empties a file left by an earlier case, so no old bytes stay behind a new head. An
    // ASSERT here leaves this helper only; the calling test goes on.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    // Sets the exact length: it grows the file with zeros, or leaves it empty for size 0. A size
    // shorter than `head` would cut the head off.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// Good means the published size and the right first four bytes. The rest is zeros, which the cache
// accepts because loading compares no digest.
void writeGoodModel(WhisperModel model = turbo) {
    writeModelFile(ModelDownloader::modelFileURL(model), publishedFacts(model).size);
}

class LocalWhisperEngineCacheTest : public testing::Test {
protected:
    // Returns the error by value so that a test can look at its kind and its text. An exception of
    // another type passes through and fails the test by itself.
    WhisperEngineError loadError(WhisperModel model = turbo) {
        try {
            cache.engine(model, {});
        } catch (const WhisperEngineError& error) {
            return error;
        }
        // ADD_FAILURE and not FAIL: FAIL returns without a value, which a function with a result
        // does not allow. The kind returned below is one that no test here expects.
        ADD_FAILURE() << "the load did not fail";
        return WhisperEngineError(WhisperKind::transcriptionFailed);
    }

    // Declared first, so it is destroyed last: the cache and the library go away while the
    // platform with its queue still exists.
    platform::FakePlatform platform;
    // The test shares ownership with the cache, so it can read the counters and change the
    // behaviour of the library the cache calls.
    std::shared_ptr<test::FakeWhisperLibrary> library =
        std::make_shared<test::FakeWhisperLibrary>();
    LocalWhisperEngineCache cache{library};
};

TEST_F(LocalWhisperEngineCacheTest, AMissingModelIsNotLoadedUntilTheFileAppears) {
    // Two rounds show that the failure is not remembered as a result: the second request looks at
    // the disk again and gives the same error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto error = loadError();
        EXPECT_EQ(error.kind, WhisperKind::modelNotLoaded);
        EXPECT_EQ(error.description(), "Локальная модель не загружена");
    }
    EXPECT_EQ(library->initCount(), 0);
    EXPECT_FALSE(cache.loadedModel());

    writeGoodModel();
    const auto engine = cache.engine(turbo, {});
    ASSERT_TRUE(engine);
    // Comparing the whole list proves both the path and that the two failed attempts added no init
    // of their own.
    EXPECT_EQ(library->initPaths(),
              std::vector<std::string>{ModelDownloader::modelFileURL(turbo).string()});
    EXPECT_EQ(cache.loadedModel(), turbo);
}

TEST_F(LocalWhisperEngineCacheTest, TwoRequestsLoadOnce) {
    writeGoodModel();
    const auto first = cache.engine(turbo, {});
    const auto second = cache.engine(turbo, {});
    // Compares the pointers: both callers share one engine object, not two equal ones.
    EXPECT_EQ(first, second);
    EXPECT_EQ(library->initCount(), 1);
    // The log must agree with the init count. `rfind(prefix, 0) == 0` is true just for lines that
    // start with the prefix.
    int loadedLines = 0;
    for (const auto& line : platform.log().texts())
        if (line.rfind("Whisper context loaded from ", 0) == 0) ++loadedLines;
    EXPECT_EQ(loadedLines, 1);
}

TEST_F(LocalWhisperEngineCacheTest, AfterUnloadTheNextRequestLoadsAgain) {
    writeGoodModel();
    cache.engine(turbo, {});
    cache.unload();
    // The cache forgets the model at once, before the context itself has been freed.
    EXPECT_FALSE(cache.loadedModel());
    // The context goes on a worker; its completion comes back through the queue.
    EXPECT_TRUE(platform.queue().runUntil([&] { return library->freeCount() == 1; }));

    cache.engine(turbo, {});
    // The count covers the whole test: one load before the unload and one after. With one context
    // freed, 2 - 1 = 1 stays alive.
    EXPECT_EQ(library->initCount(), 2);
    EXPECT_EQ(library->liveContexts(), 1);
}

TEST_F(LocalWhisperEngineCacheTest, AnEngineStillInUseOutlivesTheUnload) {
    writeGoodModel();
    platform.audioDecoder().setSamples("/tmp/a.m4a", {0.1f});
    library->setSegments({" ещё"});
    // Not const, because the test gives up its reference later with reset().
    auto engine = cache.engine(turbo, {});
    cache.unload();
    // The unload dropped only the cache's reference, so the engine still works. The text also
    // shows that the leading space of the segment is trimmed.
    EXPECT_EQ(engine->transcribe("/tmp/a.m4a", {}), "ещё");
    // This was the last reference, so the context is freed now and not at the unload.
    engine.reset();
    EXPECT_TRUE(platform.queue().runUntil([&] { return library->freeCount() == 1; }));
    EXPECT_EQ(library->liveContexts(), 0);
}

// A truncated or foreign model file makes whisper.cpp abort the whole process; such files are
// refused before the library sees them, instead of being handed to it.
TEST_F(LocalWhisperEngineCacheTest, ABrokenModelFileIsRefusedWithoutCallingWhisper) {
    const auto size = publishedFacts(turbo).size;
    // The first three cases have a wrong length and get the message with both sizes, e.g.
    // 574041195 - 1 = 574041194. The last two have the exact length, so only their first four
    // bytes can give them away.
    const struct {
        const char* name;
        std::int64_t size;
        std::string head;
        std::string detail;
    } cases[] = {
        {"truncated", size - 1, "lmgg",
         "файл модели неполный или повреждён (574041194 байт вместо 574041195)"},
        {"empty", 0, "", "файл модели неполный или повреждён (0 байт вместо 574041195)"},
        {"too long", size + 10, "lmgg",
         "файл модели неполный или повреждён (574041205 байт вместо 574041195)"},
        {"not ggml", size, "GGUF", "файл модели не в формате ggml"},
        {"an error page", size, "<htm", "файл модели не в формате ggml"},
    };
    const auto file = ModelDownloader::modelFileURL(turbo);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeModelFile(file, c.size, c.head);
        const auto error = loadError();
        EXPECT_EQ(error.kind, WhisperKind::modelLoadFailed);
        EXPECT_EQ(error.description(), "Не получилось загрузить модель: " + c.detail);
    }
    // The file has to go first: a directory cannot be created under a name that a regular file
    // holds.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_EQ(loadError().description(),
              "Не получилось загрузить модель: файл модели не является обычным файлом");

    // Checked after all the cases, so it covers each of the five files and the directory.
    EXPECT_EQ(library->initCount(), 0);
    EXPECT_FALSE(cache.loadedModel());
}

TEST_F(LocalWhisperEngineCacheTest, AFailedLoadIsNotKeptAndTheNextRequestTriesAgain) {
    writeGoodModel();
    library->setInitFails(true);
    EXPECT_EQ(loadError().description(),
              "Не получилось загрузить модель: init_from_file вернул nil");
    EXPECT_FALSE(cache.loadedModel());
    library->setInitFails(false);
    EXPECT_TRUE(cache.engine(turbo, {}));
    // The fake counts an init that fails as well: one failed attempt and one good one make 2.
    EXPECT_EQ(library->initCount(), 2);
}

TEST_F(LocalWhisperEngineCacheTest, ABuildWithoutWhisperSaysSo) {
    // With a good file in place, the absent library is the only reason left for the load to fail.
    writeGoodModel();
    LocalWhisperEngineCache withoutLibrary(nullptr);
    try {
        withoutLibrary.engine(turbo, {});
        FAIL() << "the load did not fail";
    } catch (const WhisperEngineError& error) {
        EXPECT_EQ(error.kind, WhisperKind::modelLoadFailed);
        EXPECT_EQ(error.description(),
                  "Не получилось загрузить модель: whisper.cpp не установлен в этой сборке");
    }
}

TEST_F(LocalWhisperEngineCacheTest, ConcurrentCallersWaitForOneLoadAndACancelledOneLeaves) {
    writeGoodModel();
    std::promise<void> loading;
    std::promise<void> release;
    auto released = release.get_future().share();
    // Holds the first load inside the library: `loading` tells the test that it got there,
    // `release` lets it go on.
    library->setDuringInit([&] {
        loading.set_value();
        released.wait();
    });
    auto first = std::async(std::launch::async, [&] { return cache.engine(turbo, {}); });
    loading.get_future().wait();
    // A promise can be set once, so a second init through this hook would throw from set_value().
    // Without the hook it would simply be counted and fail the check at the end.
    library->setDuringInit(nullptr);

    auto second = std::async(std::launch::async, [&] { return cache.engine(turbo, {}); });
    CancelToken cancel;
    auto impatient = std::async(std::launch::async, [&] { return cache.engine(turbo, cancel); });
    cancel.cancel();
    // get() returns while the load is still held, so the cancelled caller did not wait for it.
    EXPECT_THROW(impatient.get(), CancelledError);

    // Must be reached on each path: futures of std::async join in their destructors, so leaving
    // the test earlier would hang on the held load.
    release.set_value();
    const auto engine = first.get();
    EXPECT_EQ(second.get(), engine);
    EXPECT_EQ(library->initCount(), 1);
}

TEST_F(LocalWhisperEngineCacheTest, AnUnloadDuringALoadReturnsAtOnceAndWins) {
    writeGoodModel();
    std::promise<void> loading;
    std::promise<void> release;
    // share() keeps the closure copyable; a plain std::future captured by value would make it
    // move-only.
    library->setDuringInit([&, released = release.get_future().share()] {
        loading.set_value();
        released.wait();
    });
    auto load = std::async(std::launch::async, [&] { return cache.engine(turbo, {}); });
    loading.get_future().wait();
    cache.unload();  // would hang here if it waited for the load
    release.set_value();
    // The caller that started the load still gets its engine, but the cache does not keep it,
    // since the unload came later.
    EXPECT_TRUE(load.get());
    EXPECT_FALSE(cache.loadedModel());
}

TEST_F(LocalWhisperEngineCacheTest, TheLibraryLogArrivesInOurLogLineByLine) {
    writeGoodModel();
    cache.engine(turbo, {});
    const auto hook = library->logHook();
    ASSERT_TRUE(hook);
    // Drops the lines of the load itself, so that only what the hook writes is compared.
    platform.log().clear();
    using Level = WhisperLibrary::LogLevel;
    // The library sends pieces, not lines. A piece is held until its line break, and a
    // continuation takes the level of the line it extends: "second " and "line\n" become one error
    // line. The debug piece leaves no line, and the byte FF, which is not UTF-8, becomes U+FFFD
    // (EF BF BD).
    hook(Level::info, "whisper_init: loading ");
    hook(Level::continuation, "model\n");
    hook(Level::debug, "tensor dump\n");
    hook(Level::error, "whisper_full: bad \xFF input\nsecond ");
    hook(Level::continuation, "line\n");
    const std::vector<platform::FakeLog::Line> expected = {
        {Log::Level::info, "whisper.cpp: whisper_init: loading model"},
        {Log::Level::error, "whisper.cpp: whisper_full: bad \xEF\xBF\xBD input"},
        {Log::Level::error, "whisper.cpp: second line"},
    };
    const auto lines = platform.log().lines();
    // ASSERT, because the loop below indexes `expected` by the size of `lines`.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].level, expected[i].level);
        EXPECT_EQ(lines[i].text, expected[i].text);
    }
}

TEST(LocalWhisperPipeline, GivesTheEnginesTextWithoutUsageAndPassesErrorsOn) {
    platform::FakePlatform platform;
    auto library = std::make_shared<test::FakeWhisperLibrary>();
    // The pipeline takes its engine from the shared cache, so the fake library must be set there
    // before the first call.
    LocalWhisperEngineCache::shared().setLibrary(library);
    LocalWhisperPipeline pipeline(turbo);
    EXPECT_EQ(pipeline.model, turbo);

    try {
        pipeline.transcribe("/tmp/tessik-2.m4a", {});
        FAIL() << "no model, yet the pipeline answered";
    } catch (const WhisperEngineError& error) {
        EXPECT_EQ(error.kind, WhisperKind::modelNotLoaded);
    }

    writeGoodModel();
    platform.audioDecoder().setSamples("/tmp/tessik-2.m4a", {0.2f, 0.1f});
    // Segments are joined as they are and then trimmed at the ends, so the space inside the second
    // one becomes the space between the words.
    library->setSegments({" Локально", " и тихо."});
    const auto result = pipeline.transcribe("/tmp/tessik-2.m4a", {});
    EXPECT_EQ(result.text, "Локально и тихо.");
    EXPECT_FALSE(result.usage);
    EXPECT_EQ(LocalWhisperEngineCache::shared().loadedModel(), turbo);
}

}  // namespace
}  // namespace drav
