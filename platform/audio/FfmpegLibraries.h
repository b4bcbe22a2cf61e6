#pragma once

#include <future>
#include <string>
#include <vector>

#include "base/AppError.h"

namespace drav::platform {

// FFmpeg could not be loaded: its libraries are missing or do not match the ones we were built
// against.
class FfmpegLoadError : public AppError {
public:
    explicit FfmpegLoadError(std::string problem) : problem(std::move(problem)) {}
    std::string description() const override { return "Не удалось загрузить FFmpeg: " + problem; }

    std::string problem;  // the dynamic loader's words
};

// FFmpeg's libraries, opened when the first recording or decoding needs them rather than at start:
// with the eighty libraries they pull in they would cost a program that waits in the tray a quarter
// of its memory and a fifth of its start. All open or none: a library that fails leaves the set
// empty and says why.
class FfmpegLibraries {
public:
    explicit FfmpegLibraries(const std::vector<std::string>& names);
    ~FfmpegLibraries();
    FfmpegLibraries(const FfmpegLibraries&) = delete;
    FfmpegLibraries& operator=(const FfmpegLibraries&) = delete;

    // The ones our FFmpeg headers belong to, opened on the first call. Thread-safe.
    static const FfmpegLibraries& shared();
    // shared(), opened on a thread of its own when first asked: ready once they are open (or
    // failed to open). A first recording waits for this off the main thread.
    static std::shared_future<void> sharedLoading();

    // The function of that name in one of the libraries; null when none has it.
    void* symbol(const char* name) const;
    // Empty when all opened.
    const std::string& problem() const { return problem_; }

private:
    std::vector<void*> handles_;
    std::string problem_;
};

}  // namespace drav::platform
