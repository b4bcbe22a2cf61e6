#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "base/CancelToken.h"
#include "base/CancellableMutex.h"
#include "speech/WhisperEngine.h"
#include "speech/WhisperLibrary.h"
#include "speech/WhisperModel.h"

namespace drav {

// Keeps at most one loaded model for the whole process, so the file (hundreds of megabytes) is
// read once. Callers that arrive during a load wait for it instead of loading again.
class LocalWhisperEngineCache {
public:
    // A null library stands for a build without whisper.cpp. The catalog says how big a whole
    // model file is.
    explicit LocalWhisperEngineCache(std::shared_ptr<WhisperLibrary> library,
                                     WhisperModelCatalog catalog = publishedFacts);

    // The process-wide cache over installedWhisperLibrary().
    static LocalWhisperEngineCache& shared();

    // The engine for the model, loading it when needed. Blocking; throws WhisperEngineError
    // (modelNotLoaded without a file, modelLoadFailed for a broken one) or CancelledError while
    // waiting for another caller's load.
    std::shared_ptr<WhisperEngine> engine(WhisperModel model, const platform::CancelToken& cancel);

    // Forgets the loaded engine. Returns at once, even during a load: the context is freed off
    // the calling thread once no transcription holds it any more.
    void unload();

    std::optional<WhisperModel> loadedModel() const;

    // Tests swap the library or the catalog (a small model of their own in place of the
    // published file); the loaded engine is dropped with the old one.
    void setLibrary(std::shared_ptr<WhisperLibrary> library);
    void setCatalog(WhisperModelCatalog catalog);

private:
    struct Loaded {
        WhisperModel model;
        std::shared_ptr<WhisperEngine> engine;
    };
    std::shared_ptr<WhisperEngine> load(WhisperModel model,
                                        const std::shared_ptr<WhisperLibrary>& library,
                                        const WhisperModelCatalog& catalog);

    platform::CancellableMutex loading_;  // held for a whole load
    mutable std::mutex mutex_;            // guards the fields below, held only briefly
    std::shared_ptr<WhisperLibrary> library_;
    WhisperModelCatalog catalog_;
    std::optional<Loaded> loaded_;
    std::uint64_t generation_ = 0;  // bumped by unload, so a load that was under way is not kept
    bool logHookInstalled_ = false;
};

// Checks that a model file is whole before whisper.cpp reads it: a truncated or foreign file
// makes the library abort the process instead of failing. Throws WhisperEngineError
// (modelLoadFailed) with what is wrong.
void checkModelFile(const std::filesystem::path& file, std::int64_t expectedSize);

}  // namespace drav
