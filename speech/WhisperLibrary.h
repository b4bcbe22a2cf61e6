#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace drav {

// A loaded model in the library; opaque to us.
struct WhisperContext;

// The few whisper.cpp calls the local engine makes, with the parameter fields it sets, so the
// engine can be driven by a fake in tests. Field names follow the library's own.
class WhisperLibrary {
public:
    enum class SamplingStrategy { greedy, beamSearch };
    enum class LogLevel { debug, info, warning, error, continuation };

    struct ContextParams {
        bool useGpu = false;
        bool flashAttn = false;
    };

    struct FullParams {
        SamplingStrategy strategy = SamplingStrategy::greedy;
        int nThreads = 0;
        int offsetMs = 0;
        bool translate = false;
        bool noContext = false;
        bool singleSegment = false;
        bool printSpecial = false;
        bool printProgress = false;
        bool printRealtime = false;
        bool printTimestamps = false;
        std::string language;
        bool detectLanguage = false;
        bool suppressBlank = false;
        float noSpeechThold = 0;
        // Polled while whisper_full computes; true stops it.
        std::function<bool()> abortCallback;
    };

    // One piece of the library's own log output; a line may arrive in several pieces.
    using LogHook = std::function<void(LogLevel level, std::string_view text)>;

    virtual ~WhisperLibrary() = default;

    virtual ContextParams contextDefaultParams() = 0;
    // Null when the model cannot be loaded.
    virtual WhisperContext* initFromFileWithParams(const std::string& path,
                                                   const ContextParams& params) = 0;
    virtual FullParams fullDefaultParams(SamplingStrategy strategy) = 0;
    virtual void resetTimings(WhisperContext* context) = 0;
    // 0 on success.
    virtual int full(WhisperContext* context, const FullParams& params, const float* samples,
                     int sampleCount) = 0;
    virtual int fullNSegments(WhisperContext* context) = 0;
    // Null for a segment without text.
    virtual const char* fullGetSegmentText(WhisperContext* context, int segment) = 0;
    virtual void free(WhisperContext* context) = 0;
    // Replaces the library's log output (stderr by default) for the whole process.
    virtual void setLogHook(LogHook hook) = 0;
};

// The whisper.cpp this program was built with, or null when it was built without one.
std::shared_ptr<WhisperLibrary> installedWhisperLibrary();

// Routes the library's log pieces into our log, one line at a time. Pieces are collected per
// thread until a line break; debug output is dropped.
void writeWhisperLibraryLog(WhisperLibrary::LogLevel level, std::string_view text);

}  // namespace drav
