/*
 * Lets the speech code take a tiny model file for the turbo model: the catalog describes the file
 * by its real size and hash, and the installer copies it to the turbo model's path and sets that
 * catalog on the shared engine cache.
 */
#include "tests/support/whisper/TinyWhisperModel.h"

#include "base/Sha256.h"
#include "speech/LocalWhisperEngineCache.h"
#include "speech/ModelDownloader.h"

namespace drav::test {

std::filesystem::path tinyWhisperModel() {
    return DRAV_TINY_WHISPER_MODEL;
}

WhisperModelCatalog tinyWhisperCatalog() {
    const auto file = tinyWhisperModel();
    // Computed once from the file itself, so a rebuilt model needs no constants changed here.
    const WhisperModelFacts tiny{static_cast<std::int64_t>(std::filesystem::file_size(file)),
                                 platform::Sha256::hexOfFile(file, {}).value()};
    // Captures the facts by value because the catalog outlives this function. Other models get
    // default facts.
    return [tiny](WhisperModel model) {
        return model == WhisperModel::largeV3TurboQ5 ? tiny : WhisperModelFacts{};
    };
}

void installTinyWhisperModel() {
    // Overwrites a copy left by an earlier call. The target folder must already exist, as
    // copy_file does not create it and throws.
    std::filesystem::copy_file(tinyWhisperModel(),
                               ModelDownloader::modelFileURL(WhisperModel::largeV3TurboQ5),
                               std::filesystem::copy_options::overwrite_existing);
    LocalWhisperEngineCache::shared().setCatalog(tinyWhisperCatalog());
}

}  // namespace drav::test
