/*
 * Opens FFmpeg's shared libraries with dlopen and finds functions in them by name. A failed
 * opening is kept as text and not thrown, so symbol() then gives null for every name.
 * sharedLoading() fills the same set that shared() returns, from another thread.
 */
#include "platform/audio/FfmpegLibraries.h"

#include <dlfcn.h>

extern "C" {
#include <libavcodec/version_major.h>
#include <libavformat/version_major.h>
#include <libavutil/macros.h>
#include <libavutil/version.h>
#include <libswresample/version_major.h>
}

#include "base/Text.h"

namespace drav::platform {

FfmpegLibraries::FfmpegLibraries(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        // RTLD_NOW resolves the library's undefined symbols here, so a mismatch fails at opening
        // and not in the middle of a later call; RTLD_LOCAL keeps its names out of other
        // libraries' look-ups.
        void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // The text is taken before dlclose, which could replace it.
            problem_ = repairUtf8(dlerror());
            for (void* opened : handles_) dlclose(opened);
            handles_.clear();
            return;
        }
        handles_.push_back(handle);
    }
}

FfmpegLibraries::~FfmpegLibraries() {
    for (void* handle : handles_) dlclose(handle);
}

const FfmpegLibraries& FfmpegLibraries::shared() {
    // Never destroyed: FFmpeg keeps state of its own once used, up to the program's exit.
    static const auto* libraries = new FfmpegLibraries({
        "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
        "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
        "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
        "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    });
    return *libraries;
}

std::shared_future<void> FfmpegLibraries::sharedLoading() {
    static const std::shared_future<void> loading =
        std::async(std::launch::async, [] { shared(); }).share();
    return loading;
}

void* FfmpegLibraries::symbol(const char* name) const {
    for (void* handle : handles_)
        if (void* found = dlsym(handle, name)) return found;
    return nullptr;
}

}  // namespace drav::platform
