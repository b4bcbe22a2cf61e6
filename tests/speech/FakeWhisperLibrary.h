#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "speech/WhisperLibrary.h"

namespace drav::test {

// A whisper.cpp stand-in: loads any path (unless told to fail), returns scripted segments and
// records what the engine asked for. Thread-safe.
class FakeWhisperLibrary : public WhisperLibrary {
public:
    // Distinct from every value the engine sets, so a test sees which fields it overwrote.
    static FullParams libraryDefaults();

    void setInitFails(bool fails);
    void setSegments(std::vector<std::optional<std::string>> segments);
    void setFullResult(int result);
    // Runs inside full() instead of returning at once: a test can poll the abort callback.
    void setDuringFull(std::function<int(const FullParams&)> during);
    // Runs inside initFromFileWithParams before it answers: a test can hold a load there.
    void setDuringInit(std::function<void()> during);

    int initCount() const;
    int fullCount() const;
    int freeCount() const;
    int liveContexts() const;
    std::vector<std::string> initPaths() const;
    std::optional<ContextParams> lastContextParams() const;
    std::optional<FullParams> lastFullParams() const;
    std::vector<float> lastSamples() const;
    LogHook logHook() const;

    ContextParams contextDefaultParams() override;
    WhisperContext* initFromFileWithParams(const std::string& path,
                                           const ContextParams& params) override;
    FullParams fullDefaultParams(SamplingStrategy strategy) override;
    void resetTimings(WhisperContext* context) override;
    int full(WhisperContext* context, const FullParams& params, const float* samples,
             int sampleCount) override;
    int fullNSegments(WhisperContext* context) override;
    const char* fullGetSegmentText(WhisperContext* context, int segment) override;
    void free(WhisperContext* context) override;
    void setLogHook(LogHook hook) override;

private:
    void checkLive(WhisperContext* context) const;

    mutable std::mutex mutex_;
    bool initFails_ = false;
    std::vector<std::optional<std::string>> segments_;
    int fullResult_ = 0;
    std::function<int(const FullParams&)> during_;
    std::function<void()> duringInit_;
    int initCount_ = 0;
    int fullCount_ = 0;
    int freeCount_ = 0;
    std::vector<int*> live_;
    std::vector<std::string> initPaths_;
    std::optional<ContextParams> lastContextParams_;
    std::optional<FullParams> lastFullParams_;
    std::vector<float> lastSamples_;
    LogHook logHook_;
};

}  // namespace drav::test
