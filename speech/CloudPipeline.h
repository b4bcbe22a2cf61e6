#pragma once

#include <filesystem>

#include "base/AppError.h"
#include "base/CancelToken.h"
#include "speech/OpenRouterService.h"

// What the two cloud pipelines share.
namespace drav {

// The audio item of a request: the whole recording file in Base64, format "m4a". Read once per
// run; throws FileError when the file cannot be read.
OpenRouterService::Content recordingContent(const std::filesystem::path& audioFile);

// Runs a pipeline's work so that once the token is cancelled the caller hears CancelledError,
// whatever the interrupted transfer reported.
template <class Work>
auto cancellable(const platform::CancelToken& cancel, Work work) -> decltype(work()) {
    try {
        cancel.throwIfCancelled();
        return work();
    } catch (...) {
        if (cancel.isCancelled()) throw CancelledError();
        throw;
    }
}

}  // namespace drav
