// The real whisper.cpp adapter, run on the tiny generated model; skipped in a build without it.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "platform/audio/FfmpegAudioDecoder.h"
#include "platform/fake/FakePlatform.h"
#include "speech/LocalWhisperEngineCache.h"
#include "speech/LocalWhisperPipeline.h"
#include "speech/ModelDownloader.h"
#include "speech/WhisperEngine.h"
#include "speech/WhisperEngineError.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tier.h"
#include "tests/support/whisper/TinyWhisperModel.h"
#include "tests/speech/TurboModel.h"

namespace drav {
namespace {

using test::turbo;

// The installed library with a window on what passes through: counts loads, and can cancel a
// token from inside whisper_full, the moment whisper.cpp first asks whether to stop.
class ObservedLibrary : public WhisperLibrary {
public:
    explicit ObservedLibrary(std::shared_ptr<WhisperLibrary> real) : real_(std::move(real)) {}

    ContextParams contextDefaultParams() override { return real_->contextDefaultParams(); }
    WhisperContext* initFromFileWithParams(const std::string& path,
                                           const ContextParams& params) override {
        ++initCount;
        return real_->initFromFileWithParams(path, params);
    }
    FullParams fullDefaultParams(SamplingStrategy strategy) override {
        return real_->fullDefaultParams(strategy);
    }
    void resetTimings(WhisperContext* context) override { real_->resetTimings(context); }
    int full(WhisperContext* context, const FullParams& params, const float* samples,
             int sampleCount) override {
        auto observed = params;
        if (cancelInside) {
            observed.abortCallback = [this, &params] {
                cancelInside->cancel();
                return params.abortCallback();
            };
        }
        lastFullResult = real_->full(context, observed, samples, sampleCount);
        return lastFullResult;
    }
    int fullNSegments(WhisperContext* context) override { return real_->fullNSegments(context); }
    const char* fullGetSegmentText(WhisperContext* context, int segment) override {
        return real_->fullGetSegmentText(context, segment);
    }
    void free(WhisperContext* context) override { real_->free(context); }
    void setLogHook(LogHook hook) override { real_->setLogHook(std::move(hook)); }

    std::atomic<int> initCount{0};
    std::atomic<int> lastFullResult{0};
    std::optional<platform::CancelToken> cancelInside;

private:
    std::shared_ptr<WhisperLibrary> real_;
};

class RealWhisper : public testing::Test {
protected:
    void SetUp() override {
        if (!installedWhisperLibrary()) DRAV_TIER_UNAVAILABLE("this build has no whisper.cpp");
        platform.platform().audioDecoder = std::make_shared<platform::FfmpegAudioDecoder>();
        library = std::make_shared<ObservedLibrary>(installedWhisperLibrary());
    }

    platform::FakePlatform platform;
    const std::string phrase{test::tinyWhisperPhrase};
    std::shared_ptr<ObservedLibrary> library;
    const std::filesystem::path speech = test::fixture("speech-ru-44k.wav");
};

TEST_F(RealWhisper, TheLocalPipelineTranscribesTheRecordingIntoTheModelsPhraseTrimmed) {
    test::installTinyWhisperModel();
    LocalWhisperPipeline pipeline(turbo);
    const auto result = pipeline.transcribe(speech, {});
    EXPECT_EQ(result.text, phrase) << "whisper.cpp gives it with a leading space";
    EXPECT_FALSE(result.usage);

    // The 44.1 kHz file reached whisper.cpp as 16 kHz samples, and its own log reached ours.
    bool readLine = false, libraryLine = false;
    for (const auto& line : platform.log().texts()) {
        readLine |= line.find(" samples (~7.61s @ 16kHz)") != std::string::npos;
        libraryLine |= line.rfind("whisper.cpp: whisper_init_from_file", 0) == 0;
    }
    EXPECT_TRUE(readLine);
    EXPECT_TRUE(libraryLine);

    // The second dictation reuses the loaded model.
    EXPECT_EQ(pipeline.transcribe(speech, {}).text, phrase);
    EXPECT_EQ(LocalWhisperEngineCache::shared().loadedModel(), turbo);
}

TEST_F(RealWhisper, ACancelDuringTheTranscriptionStopsWhisperAndTheEngineWorksAfterwards) {
    WhisperEngine engine(library, test::tinyWhisperModel().string(),
                         [] { return platform::ProcessorLoad{4, 4, 4, 0}; });
    platform::CancelToken cancel;
    library->cancelInside = cancel;
    EXPECT_THROW(engine.transcribe(speech, cancel), CancelledError);
    EXPECT_NE(library->lastFullResult, 0) << "whisper_full ran to its end despite the cancel";

    library->cancelInside.reset();
    EXPECT_EQ(engine.transcribe(speech, {}), phrase);
    EXPECT_EQ(library->lastFullResult, 0);
}

// A model file cut short at several places: inside the header (at a field's end and inside a
// number), the mel filters, the vocabulary and the tensors. Offsets follow the legacy ggml layout
// the generator writes.
struct Cut {
    const char* where;
    std::int64_t size;
};

std::vector<Cut> cutsOf(std::int64_t whole) {
    constexpr std::int64_t header = 4 + 11 * 4;
    constexpr std::int64_t filters = 8 + 128 * 201 * 4;
    return {
        {"after the header's first number", 8},
        {"inside a number of the header", 30},
        {"in the mel filters", header + filters / 2},
        {"in the vocabulary", header + filters + 6},
        {"in the token embeddings", whole / 2},
        {"in the last tensor", whole - 1},
    };
}

std::string tinyModelBytes() {
    std::ifstream in(test::tinyWhisperModel(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

TEST_F(RealWhisper, ACutModelIsRefusedByItsSizeBeforeWhisperSeesIt) {
    LocalWhisperEngineCache cache(library, test::tinyWhisperCatalog());
    const auto bytes = tinyModelBytes();
    const auto whole = static_cast<std::int64_t>(bytes.size());
    for (const auto& cut : cutsOf(whole)) {
        SCOPED_TRACE(cut.where);
        writeBytes(ModelDownloader::modelFileURL(turbo), bytes.substr(0, cut.size));
        try {
            cache.engine(turbo, {});
            ADD_FAILURE() << "a cut model was loaded";
        } catch (const WhisperEngineError& error) {
            EXPECT_EQ(error.description(),
                      "Не получилось загрузить модель: файл модели неполный или повреждён (" +
                          std::to_string(cut.size) + " байт вместо " + std::to_string(whole) +
                          ")");
        }
    }
    EXPECT_EQ(library->initCount, 0);

    writeBytes(ModelDownloader::modelFileURL(turbo), bytes);
    EXPECT_EQ(cache.engine(turbo, {})->transcribe(speech, {}), phrase);
}

// Left to itself, whisper.cpp takes a file that ends before its first tensor for an empty model
// and crashes on it later, reads lengths it never got, and takes a file cut inside its last tensor
// as whole: the adapter walks the file's layout first. A file of the right size whose tensors
// whisper.cpp does not know is refused by whisper.cpp itself.
TEST_F(RealWhisper, ABrokenModelFedStraightToTheAdapterIsAnErrorNotACrash) {
    const test::TempDir dir;
    const auto bytes = tinyModelBytes();
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& cut : cutsOf(static_cast<std::int64_t>(bytes.size())))
        files.emplace_back(cut.where, bytes.substr(0, cut.size));
#if !defined(__SANITIZE_ADDRESS__)
    // whisper.cpp leaks the buffers of a load it gives up halfway, and LeakSanitizer cannot unwind
    // through its frames to tell that leak from one of ours: the sanitizer build leaves this out.
    auto renamed = bytes;
    renamed[renamed.find("encoder.positional_embedding")] = 'E';
    files.emplace_back("with a tensor whisper.cpp does not know", renamed);
#endif

    for (const auto& [what, contents] : files) {
        SCOPED_TRACE(what);
        writeBytes(dir / "broken.bin", contents);
        try {
            WhisperEngine engine(library, (dir / "broken.bin").string(),
                                 &platform::ProcessorLoad::current);
            ADD_FAILURE() << "a broken model was loaded";
        } catch (const WhisperEngineError& error) {
            EXPECT_EQ(error.description(),
                      "Не получилось загрузить модель: init_from_file вернул nil");
        }
    }
    writeBytes(dir / "whole.bin", bytes);
    WhisperEngine engine(library, (dir / "whole.bin").string(), &platform::ProcessorLoad::current);
    EXPECT_EQ(engine.transcribe(speech, {}), phrase);
}

}  // namespace
}  // namespace drav
