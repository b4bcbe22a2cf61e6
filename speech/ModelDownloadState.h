#pragma once

#include <string>

namespace drav {

// What the model downloader is doing; the settings section draws it.
struct ModelDownloadState {
    enum class Kind { downloading, failed, idle, verifying, completed };

    static ModelDownloadState downloading(double progress) {
        return {Kind::downloading, progress, {}};
    }
    static ModelDownloadState failed(std::string reason) {
        return {Kind::failed, 0, std::move(reason)};
    }
    static ModelDownloadState idle() { return {Kind::idle, 0, {}}; }
    static ModelDownloadState verifying() { return {Kind::verifying, 0, {}}; }
    static ModelDownloadState completed() { return {Kind::completed, 0, {}}; }

    // Only the payload of the state's own kind takes part.
    bool operator==(const ModelDownloadState& other) const {
        if (kind != other.kind) return false;
        if (kind == Kind::downloading) return progress == other.progress;
        if (kind == Kind::failed) return reason == other.reason;
        return true;
    }

    Kind kind = Kind::idle;
    double progress = 0;  // 0 to 1, while downloading
    std::string reason;   // shown to the user, when failed
};

}  // namespace drav
