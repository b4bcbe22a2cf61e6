#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/CancelToken.h"
#include "base/CancellableMutex.h"
#include "base/Liveness.h"
#include "base/Signal.h"
#include "speech/ModelDownloadState.h"
#include "speech/WhisperModel.h"

namespace drav {

// Fetches a whisper model once, with progress, and makes sure the file in the models folder is
// the published one: the download goes to "<file>.part", is verified there and only then renamed,
// so the final name only ever holds a verified file. State changes happen on the main queue;
// `download` and `cancel` are called there too.
class ModelDownloader {
public:
    // Bytes received so far and bytes expected (below 1 when the server does not say).
    using Progress = std::function<void(std::int64_t received, std::int64_t expected)>;
    // Fetches `url` into `file` (replacing it) on a worker and returns the HTTP status; `size` is
    // the published size of the file. Throws AppError on a transport failure (HttpError tooLarge
    // for a body longer than `size`) and CancelledError once `cancel` is cancelled.
    using Transfer = std::function<int(const std::string& url, const std::filesystem::path& file,
                                       std::int64_t size, const Progress& progress,
                                       const platform::CancelToken& cancel)>;

    // Models come from the maker's web host (Endpoints, read at each download).
    explicit ModelDownloader(WhisperModelCatalog catalog = publishedFacts,
                             Transfer transfer = httpTransfer);
    ~ModelDownloader();
    ModelDownloader(const ModelDownloader&) = delete;
    ModelDownloader& operator=(const ModelDownloader&) = delete;

    // The process-wide downloader of the published models.
    static ModelDownloader& shared();

    platform::Published<ModelDownloadState> state{ModelDownloadState::idle()};

    // Verifies a file already on disk (downloading it again when it is damaged) or downloads it.
    // Returns at once.
    void download(WhisperModel model);
    // Stops whatever runs and goes back to idle; anything the stopped work still reports is
    // dropped.
    void cancel();

    // The web host + "/models/" + the file name.
    static std::string downloadURL(WhisperModel model);
    // The platform's HTTP client with 60 s without data and totalTimeLimit(size) in all as
    // time-outs; a body longer than `size` is cut off there.
    static int httpTransfer(const std::string& url, const std::filesystem::path& file,
                            std::int64_t size, const Progress& progress,
                            const platform::CancelToken& cancel);
    // One minute plus the size at 100 kB/s.
    static std::chrono::milliseconds totalTimeLimit(std::int64_t size);

    // "Drav/models" in the data folder, created when missing.
    static std::filesystem::path modelsDirectory();
    static std::filesystem::path modelFileURL(WhisperModel model);
    // The file's size, or none when it is missing or unreadable.
    static std::optional<std::int64_t> installedSize(WhisperModel model);
    // True when a file was removed; failures are logged.
    static bool deleteModel(WhisperModel model);
    // The lower-case hex SHA-256 of the model's file, or none when it cannot be read.
    static std::optional<std::string> sha256Hex(WhisperModel model,
                                                const platform::CancelToken& cancel = {});

private:
    struct Outcome;
    void startDownload(WhisperModel model);
    void finish(WhisperModel model, const Outcome& outcome);

    WhisperModelCatalog catalog_;
    Transfer transfer_;
    // Every download and cancel starts a new generation; what older work reports is dropped.
    std::uint64_t generation_ = 0;
    platform::CancelToken job_;
    // Held by a job for its whole run, so a new download never shares the ".part" file with a
    // cancelled one that is still winding down.
    std::shared_ptr<platform::CancellableMutex> partFile_;
    platform::Liveness liveness_;
};

// Megabytes (10^6 bytes) with one decimal, a trailing ".0" left out, as the download log line
// shows sizes: "574 MB", "539.2 MB".
std::string formatMegabytes(std::int64_t bytes);

}  // namespace drav
