// The WhisperLibrary over an installed whisper.cpp; compiled only when CMake found one.
#include <whisper.h>

#include <memory>
#include <mutex>

#include "speech/WhisperLibrary.h"
#include "speech/whispercpp/LegacyModelLayout.h"

namespace drav {
namespace {

// `WhisperContext` is only a name for the library's own context pointer: `initFromFileWithParams`
// casts it one way and this casts it back. A pointer from any other source must not be passed in.
whisper_context* native(WhisperContext* context) {
    return reinterpret_cast<whisper_context*>(context);
}

// Plain info, and any level without a case of its own, ends up as info.
WhisperLibrary::LogLevel levelOf(ggml_log_level level) {
    switch (level) {
        case GGML_LOG_LEVEL_DEBUG:
            return WhisperLibrary::LogLevel::debug;
        case GGML_LOG_LEVEL_WARN:
            return WhisperLibrary::LogLevel::warning;
        case GGML_LOG_LEVEL_ERROR:
            return WhisperLibrary::LogLevel::error;
        case GGML_LOG_LEVEL_CONT:
            return WhisperLibrary::LogLevel::continuation;
        default:
            return WhisperLibrary::LogLevel::info;
    }
}

// Carries the engine's calls over to the C functions. Recognition settings make a round trip:
// `fullDefaultParams` copies the library's defaults out, the caller changes them, and `full`
// writes them back over fresh defaults. The object has no fields; the log hook and its mutex are
// static and serve the whole process.
class WhisperCppLibrary : public WhisperLibrary {
public:
    ContextParams contextDefaultParams() override {
        const whisper_context_params defaults = whisper_context_default_params();
        // Filled by position, so the order has to follow the fields of `ContextParams`; both are
        // bools, and a swap would still compile.
        return {defaults.use_gpu, defaults.flash_attn};
    }

    WhisperContext* initFromFileWithParams(const std::string& path,
                                           const ContextParams& params) override {
        // A file that fails the walk looks to the caller like any other failed load: a null
        // context.
        if (!isWholeLegacyModel(path)) return nullptr;
        // Everything but the two fields we choose keeps the library's default.
        whisper_context_params native = whisper_context_default_params();
        native.use_gpu = params.useGpu;
        native.flash_attn = params.flashAttn;
        return reinterpret_cast<WhisperContext*>(
            whisper_init_from_file_with_params(path.c_str(), native));
    }

    FullParams fullDefaultParams(SamplingStrategy strategy) override {
        const whisper_full_params d = whisper_full_default_params(nativeStrategy(strategy));
        FullParams params;
        params.strategy = strategy;
        params.nThreads = d.n_threads;
        params.offsetMs = d.offset_ms;
        params.translate = d.translate;
        params.noContext = d.no_context;
        params.singleSegment = d.single_segment;
        params.printSpecial = d.print_special;
        params.printProgress = d.print_progress;
        params.printRealtime = d.print_realtime;
        params.printTimestamps = d.print_timestamps;
        // A std::string must not be built from a null pointer, so a missing language becomes an
        // empty one.
        params.language = d.language ? d.language : "";
        params.detectLanguage = d.detect_language;
        params.suppressBlank = d.suppress_blank;
        params.noSpeechThold = d.no_speech_thold;
        return params;
    }

    void resetTimings(WhisperContext* context) override { whisper_reset_timings(native(context)); }

    int full(WhisperContext* context, const FullParams& params, const float* samples,
             int sampleCount) override {
        // Settings that `FullParams` does not mirror keep the library's default for this strategy.
        // A new mirrored field has to be copied both here and in `fullDefaultParams`, or the
        // caller's value is lost on the way.
        whisper_full_params n = whisper_full_default_params(nativeStrategy(params.strategy));
        n.n_threads = params.nThreads;
        n.offset_ms = params.offsetMs;
        n.translate = params.translate;
        n.no_context = params.noContext;
        n.single_segment = params.singleSegment;
        n.print_special = params.printSpecial;
        n.print_progress = params.printProgress;
        n.print_realtime = params.printRealtime;
        n.print_timestamps = params.printTimestamps;
        // Borrowed, not copied: `params` has to stay alive and unchanged until `whisper_full`
        // returns, which it does because the call blocks.
        n.language = params.language.c_str();
        n.detect_language = params.detectLanguage;
        n.suppress_blank = params.suppressBlank;
        n.no_speech_thold = params.noSpeechThold;
        if (params.abortCallback) {
            // The C interface takes a plain function pointer, so the lambda captures nothing and
            // gets the caller's callback through the user data pointer.
            n.abort_callback = [](void* data) {
                return (*static_cast<const std::function<bool()>*>(data))();
            };
            // The cast only satisfies the `void*` parameter; the lambda above reads the callback
            // as const again.
            n.abort_callback_user_data = const_cast<std::function<bool()>*>(&params.abortCallback);
        }
        return whisper_full(native(context), n, samples, sampleCount);
    }

    int fullNSegments(WhisperContext* context) override {
        return whisper_full_n_segments(native(context));
    }

    // The text belongs to the context, so callers copy it before the next run or `free`.
    const char* fullGetSegmentText(WhisperContext* context, int segment) override {
        return whisper_full_get_segment_text(native(context), segment);
    }

    void free(WhisperContext* context) override { whisper_free(native(context)); }

    void setLogHook(LogHook hook) override {
        // Keeps the hook from being replaced while another thread is logging through it.
        std::lock_guard lock(hookMutex());
        // The library keeps the pointer for the rest of the process, so the hook lives as long.
        static LogHook* installed = nullptr;
        // Allocated once and never freed; later calls put a new hook at the same address, so the
        // pointer the library holds stays valid.
        if (!installed) installed = new LogHook();
        *installed = std::move(hook);
        whisper_log_set(
            [](ggml_log_level level, const char* text, void* data) {
                // The mutex is held while the hook runs and is not recursive, so a hook must
                // neither call `setLogHook` nor make the library log on the same thread.
                std::lock_guard lock(hookMutex());
                const auto& hook = *static_cast<LogHook*>(data);
                // An empty hook silences the library, as its messages then go nowhere.
                if (hook && text) hook(levelOf(level), text);
            },
            installed);
    }

private:
    static whisper_sampling_strategy nativeStrategy(SamplingStrategy strategy) {
        return strategy == SamplingStrategy::beamSearch ? WHISPER_SAMPLING_BEAM_SEARCH
                                                        : WHISPER_SAMPLING_GREEDY;
    }
    // A function-local static, so it is ready at first use and can be reached from the log
    // callback, which has no object to ask.
    static std::mutex& hookMutex() {
        static std::mutex mutex;
        return mutex;
    }
};

}  // namespace

// The class is local to this file, so this function is the way to get one. Each call makes a new
// object; `installedWhisperLibrary` calls it once and keeps the result.
std::shared_ptr<WhisperLibrary> makeWhisperCppLibrary() {
    return std::make_shared<WhisperCppLibrary>();
}

}  // namespace drav
