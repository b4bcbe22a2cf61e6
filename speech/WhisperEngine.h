#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/CancelToken.h"
#include "base/CancellableMutex.h"
#include "base/ProcessorLoad.h"
#include "speech/WhisperLibrary.h"

namespace drav {

// One loaded whisper model. Transcriptions on one engine run one at a time (a second waits, or
// gives up when its token is cancelled); the context is freed when the last holder lets go.
class WhisperEngine {
public:
    using ProcessorReading = std::function<platform::ProcessorLoad()>;

    // Loads the model; throws WhisperEngineError (modelLoadFailed). `readProcessors` is asked
    // before each transcription and decides its recognition threads.
    WhisperEngine(std::shared_ptr<WhisperLibrary> library, std::string modelPath,
                  ProcessorReading readProcessors);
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
    // What a transcription uses: no more than the rule above allows for the configured count nor
    // than there are physical cores, and on a busy machine no more than the processors the others
    // leave idle (at least one). whisper.cpp's threads wait for each other at every step, so one
    // of them queued behind another program holds up all of them.
    static int threadCount(const platform::ProcessorLoad& load);

private:
    std::vector<float> readSamples(const std::filesystem::path& fileURL,
                                   const platform::CancelToken& cancel);
    std::string transcribe(const std::vector<float>& samples, const platform::CancelToken& cancel);

    std::shared_ptr<WhisperLibrary> library_;
    WhisperContext* context_ = nullptr;
    std::string modelPath_;
    ProcessorReading readProcessors_;
    platform::CancellableMutex busy_;
};

}  // namespace drav
