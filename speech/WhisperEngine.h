#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/CancelToken.h"
#include "base/CancellableMutex.h"
#include "speech/WhisperLibrary.h"

namespace drav {

// One loaded whisper model. Transcriptions on one engine run one at a time (a second waits, or
// gives up when its token is cancelled); the context is freed when the last holder lets go.
class WhisperEngine {
public:
    // Loads the model; throws WhisperEngineError (modelLoadFailed). `processorCount` decides the
    // recognition threads.
    WhisperEngine(std::shared_ptr<WhisperLibrary> library, std::string modelPath,
                  int processorCount);
    ~WhisperEngine();
    WhisperEngine(const WhisperEngine&) = delete;
    WhisperEngine& operator=(const WhisperEngine&) = delete;

    // Decodes the recording and recognises it as Russian. Throws WhisperEngineError, the
    // decoder's read error unchanged, or CancelledError: a cancelled token stops whisper.cpp
    // mid-run, so the engine is free again at once.
    std::string transcribe(const std::filesystem::path& fileURL,
                           const platform::CancelToken& cancel);

    const std::string& modelPath() const { return modelPath_; }

    // min(max(P - 2, 1), 8): two cores stay with the rest of the system.
    static int threadCount(int processorCount);

private:
    std::vector<float> readSamples(const std::filesystem::path& fileURL,
                                   const platform::CancelToken& cancel);
    std::string transcribe(const std::vector<float>& samples, const platform::CancelToken& cancel);

    std::shared_ptr<WhisperLibrary> library_;
    WhisperContext* context_ = nullptr;
    std::string modelPath_;
    int processorCount_;
    platform::CancellableMutex busy_;
};

}  // namespace drav
