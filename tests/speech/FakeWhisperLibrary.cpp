/*
 * Plays the whisper library in memory: setters script the outcome of later calls, the overridden
 * library calls record their arguments, and getters hand back copies for a test to inspect. A
 * context is a heap-allocated int whose address sits in live_ from a successful load until free(),
 * and calls that take a context look it up there. One mutex guards all state, but the two hooks
 * are copied out and run without it.
 */
#include "tests/speech/FakeWhisperLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace drav::test {

WhisperLibrary::FullParams FakeWhisperLibrary::libraryDefaults() {
    FullParams params;
    // Visible only to direct callers, since fullDefaultParams() overwrites it with the requested
    // strategy.
    params.strategy = SamplingStrategy::beamSearch;
    params.nThreads = 4;
    params.offsetMs = 250;
    params.translate = true;
    params.noContext = false;
    params.singleSegment = true;
    params.printSpecial = true;
    params.printProgress = true;
    params.printRealtime = true;
    params.printTimestamps = true;
    params.language = "en";
    params.detectLanguage = true;
    params.suppressBlank = true;
    params.noSpeechThold = 0.6f;
    return params;
}

void FakeWhisperLibrary::setInitFails(bool fails) {
    std::lock_guard lock(mutex_);
    initFails_ = fails;
}

// A nullopt entry makes fullGetSegmentText() return a null pointer, unlike an empty string, which
// comes back as valid empty text.
void FakeWhisperLibrary::setSegments(std::vector<std::optional<std::string>> segments) {
    std::lock_guard lock(mutex_);
    segments_ = std::move(segments);
}

// Used only while no hook is set for full(); otherwise the hook's own return value is the result.
void FakeWhisperLibrary::setFullResult(int result) {
    std::lock_guard lock(mutex_);
    fullResult_ = result;
}

void FakeWhisperLibrary::setDuringFull(std::function<int(const FullParams&)> during) {
    std::lock_guard lock(mutex_);
    during_ = std::move(during);
}

void FakeWhisperLibrary::setDuringInit(std::function<void()> during) {
    std::lock_guard lock(mutex_);
    duringInit_ = std::move(during);
}

// Counts failed loads too, so it can exceed freeCount() plus liveContexts().
int FakeWhisperLibrary::initCount() const {
    std::lock_guard lock(mutex_);
    return initCount_;
}

int FakeWhisperLibrary::fullCount() const {
    std::lock_guard lock(mutex_);
    return fullCount_;
}

int FakeWhisperLibrary::freeCount() const {
    std::lock_guard lock(mutex_);
    return freeCount_;
}

int FakeWhisperLibrary::liveContexts() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(live_.size());
}

std::vector<std::string> FakeWhisperLibrary::initPaths() const {
    std::lock_guard lock(mutex_);
    return initPaths_;
}

std::optional<WhisperLibrary::ContextParams> FakeWhisperLibrary::lastContextParams() const {
    std::lock_guard lock(mutex_);
    return lastContextParams_;
}

std::optional<WhisperLibrary::FullParams> FakeWhisperLibrary::lastFullParams() const {
    std::lock_guard lock(mutex_);
    return lastFullParams_;
}

std::vector<float> FakeWhisperLibrary::lastSamples() const {
    std::lock_guard lock(mutex_);
    return lastSamples_;
}

WhisperLibrary::LogHook FakeWhisperLibrary::logHook() const {
    std::lock_guard lock(mutex_);
    return logHook_;
}

WhisperLibrary::ContextParams FakeWhisperLibrary::contextDefaultParams() {
    return {false, false};
}

WhisperContext* FakeWhisperLibrary::initFromFileWithParams(const std::string& path,
                                                           const ContextParams& params) {
    std::function<void()> during;
    {
        std::lock_guard lock(mutex_);
        during = duringInit_;
    }
    // Runs unlocked because the mutex is not recursive: a hook that called a getter would
    // deadlock, and a held load would block other threads. The load is counted only afterwards, so
    // initCount() does not include it while the hook runs.
    if (during) during();
    std::lock_guard lock(mutex_);
    ++initCount_;
    initPaths_.push_back(path);
    lastContextParams_ = params;
    if (initFails_) return nullptr;
    // Only the address serves as identity; the number stored is not read back.
    live_.push_back(new int(initCount_));
    return reinterpret_cast<WhisperContext*>(live_.back());
}

WhisperLibrary::FullParams FakeWhisperLibrary::fullDefaultParams(SamplingStrategy strategy) {
    auto params = libraryDefaults();
    params.strategy = strategy;
    return params;
}

void FakeWhisperLibrary::resetTimings(WhisperContext* context) {
    std::lock_guard lock(mutex_);
    checkLive(context);
}

int FakeWhisperLibrary::full(WhisperContext* context, const FullParams& params,
                             const float* samples, int sampleCount) {
    std::function<int(const FullParams&)> during;
    {
        std::lock_guard lock(mutex_);
        checkLive(context);
        ++fullCount_;
        lastFullParams_ = params;
        // Copies the samples, so lastSamples() does not depend on the caller's buffer after the
        // call.
        lastSamples_.assign(samples, samples + sampleCount);
        during = during_;
    }
    // The call is already recorded at this point, so the hook, or a test waiting on another
    // thread, sees it in fullCount() and lastFullParams().
    if (during) return during(params);
    std::lock_guard lock(mutex_);
    return fullResult_;
}

int FakeWhisperLibrary::fullNSegments(WhisperContext* context) {
    std::lock_guard lock(mutex_);
    checkLive(context);
    return static_cast<int>(segments_.size());
}

const char* FakeWhisperLibrary::fullGetSegmentText(WhisperContext* context, int segment) {
    std::lock_guard lock(mutex_);
    checkLive(context);
    // at() throws for an index past the end; a negative one turns into a huge size and throws as
    // well.
    const auto& text = segments_.at(static_cast<std::size_t>(segment));
    // The pointer leads into segments_ and stays valid only until setSegments() replaces the list.
    return text ? text->c_str() : nullptr;
}

void FakeWhisperLibrary::free(WhisperContext* context) {
    std::lock_guard lock(mutex_);
    auto* handle = reinterpret_cast<int*>(context);
    // Compares addresses without reading through the pointer, so a context that was already freed
    // can be looked up and reported instead of deleted again.
    const auto found = std::find(live_.begin(), live_.end(), handle);
    if (found == live_.end()) {
        ADD_FAILURE() << "a context was freed twice, or never loaded";
        return;
    }
    live_.erase(found);
    delete handle;
    ++freeCount_;
}

void FakeWhisperLibrary::setLogHook(LogHook hook) {
    std::lock_guard lock(mutex_);
    logHook_ = std::move(hook);
}

// The caller must hold mutex_, as live_ is read without locking here. A miss marks the test as
// failed but does not stop the call, which carries on with its scripted answer.
void FakeWhisperLibrary::checkLive(WhisperContext* context) const {
    const auto* handle = reinterpret_cast<int*>(context);
    if (std::find(live_.begin(), live_.end(), handle) == live_.end())
        ADD_FAILURE() << "a context that is not alive was used (freed twice, or never loaded)";
}

}  // namespace drav::test
