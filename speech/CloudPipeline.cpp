/*
 * Reads the whole recording into memory in one go, so memory use grows with its length.
 */
#include "speech/CloudPipeline.h"

#include "base/Base64.h"
#include "platform/Files.h"

namespace drav {

OpenRouterService::Content recordingContent(const std::filesystem::path& audioFile) {
    return OpenRouterService::Content::inputAudio(
        platform::base64Encode(platform::readFile(audioFile)), "m4a");
}

}  // namespace drav
