/*
 * Borrows the engine from the shared cache; the local shared pointer keeps it alive through the
 * transcription even if the cache drops it.
 */
#include "speech/LocalWhisperPipeline.h"

#include "speech/LocalWhisperEngineCache.h"

namespace drav {

SpeechResult LocalWhisperPipeline::transcribe(const std::filesystem::path& audioFile,
                                              const platform::CancelToken& cancel) {
    const auto engine = LocalWhisperEngineCache::shared().engine(model, cancel);
    return SpeechResult{engine->transcribe(audioFile, cancel), std::nullopt};
}

}  // namespace drav
