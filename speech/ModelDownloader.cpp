/*
 * Brings model files to disk through background jobs that report back on the main queue. download
 * either hashes the file already there or goes to startDownload, and a mismatch leads from the
 * first path into the second. The worker fetches into the part file, hashes, flushes and renames
 * it, then returns an Outcome that finish turns into log lines and visible state. Workers do not
 * touch the members: they post guarded callbacks, which compare their captured generation with
 * generation_, so reports from replaced or cancelled work are dropped.
 */
#include "speech/ModelDownloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <system_error>

#include "base/AppError.h"
#include "base/Background.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "base/Numbers.h"
#include "base/Sha256.h"
#include "base/Text.h"
#include "platform/Endpoints.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/Paths.h"
#include "platform/Platform.h"

namespace drav {

// How a download job ended; applied on the main queue.
struct ModelDownloader::Outcome {
    // Cancellation has no kind here: it leaves the job as CancelledError, so the result is not ok
    // and finish is not called.
    enum class Kind { completed, corrupted, moveFailed, transportFailed };
    Kind kind;
    std::string detail;               // the text the user sees, or the written file
    std::string transportWords = {};  // what the transport itself said: for the log only
};

namespace {

constexpr const char* corruptedReason = "Файл повреждён при загрузке. Попробуй ещё раз.";

// A file that could not be read has no digest and counts as a mismatch. Letter case is ignored, so
// "AB12" matches "ab12".
bool digestMatches(const std::optional<std::string>& digest, const std::string& expected) {
    return digest && platform::lowercased(*digest) == platform::lowercased(expected);
}

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// Appends to the full name instead of replacing the extension: "a.bin" becomes "a.bin.part" in the
// same folder.
std::filesystem::path partFileOf(const std::filesystem::path& file) {
    auto part = file;
    part += ".part";
    return part;
}

// The verified bytes reach the disk before the rename, so after a crash the final name holds
// the whole file or nothing new.
void flushToDisk(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw platform::FileError(platform::FileError::Operation::write, file, errno);
    const int result = ::fsync(fd);
    // Saved before close, which may overwrite errno.
    const int code = errno;
    ::close(fd);
    if (result != 0) throw platform::FileError(platform::FileError::Operation::write, file, code);
}

// The latest progress of one download; at most one update waits on the main queue.
struct ProgressMailbox {
    std::atomic<double> latest{0};
    std::atomic<bool> pending{false};
};

}  // namespace

std::string formatMegabytes(std::int64_t bytes) {
    // For example, 12000000 bytes give "12.0" and then "12 MB", while 0 bytes give "0.0" and then
    // "0 MB".
    std::string text = platform::formatFixed(static_cast<double>(bytes) / 1e6, 1);
    // A whole number of megabytes is shown without its ".0": "574 MB", but "539.2 MB".
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) {
        text.resize(text.size() - 2);
    }
    return text + " MB";
}

ModelDownloader::ModelDownloader(WhisperModelCatalog catalog, Transfer transfer)
    : catalog_(std::move(catalog)),
      transfer_(std::move(transfer)),
      partFile_(std::make_shared<platform::CancellableMutex>()) {}

ModelDownloader::~ModelDownloader() {
    job_.cancel();
}

ModelDownloader& ModelDownloader::shared() {
    static ModelDownloader* downloader = [] {
        // Created once and never deleted, so the destructor does not run for this instance at
        // process exit.
        auto* created = new ModelDownloader();
        // Each test starts idle, with nothing of the previous test's download still reporting.
        platform::Platform::addSingletonReset([created] { created->cancel(); });
        return created;
    }();
    return *downloader;
}

std::string ModelDownloader::downloadURL(WhisperModel model) {
    return platform::Endpoints::fromEnvironment().web.url(downloadPath(model));
}

// A file of 574000000 bytes gets 5740000 ms for its size plus 60 s, 5800 s in all. A negative size
// counts as 0 and leaves the bare minute.
std::chrono::milliseconds ModelDownloader::totalTimeLimit(std::int64_t size) {
    constexpr std::int64_t bytesPerMillisecond = 100;
    return std::chrono::seconds(60) +
           std::chrono::milliseconds(std::max<std::int64_t>(size, 0) / bytesPerMillisecond);
}

int ModelDownloader::httpTransfer(const std::string& url, const std::filesystem::path& file,
                                  std::int64_t size, const Progress& progress,
                                  const platform::CancelToken& cancel) {
    platform::HttpRequest request;
    request.url = url;
    request.idleTimeout = std::chrono::seconds(60);
    request.totalTimeout = totalTimeLimit(size);
    // The clamp comes before the cast because a negative size cast to unsigned would become an
    // enormous limit.
    request.maxBodySize = static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0));
    try {
        return platform::httpClient()
            .download(
                request, file,
                [&](const platform::DownloadProgress& step) {
                    // A missing length is passed on as -1, which the progress callback of
                    // startDownload shows as a fraction of 0.
                    progress(static_cast<std::int64_t>(step.received),
                             step.expected ? static_cast<std::int64_t>(*step.expected) : -1);
                },
                cancel)
            .status;
    } catch (const platform::HttpError& error) {
        // Translated so that startDownload can tell a requested stop from a failed transfer. A
        // transport error without a cancelled token stays an HttpError and is reported as a
        // failure.
        if (error.kind == platform::HttpError::Kind::cancelled && cancel.isCancelled())
            throw CancelledError();
        throw;
    }
}

std::filesystem::path ModelDownloader::modelsDirectory() {
    return platform::paths().modelsDirectory();
}

std::filesystem::path ModelDownloader::modelFileURL(WhisperModel model) {
    return modelsDirectory() / fileName(model);
}

std::optional<std::int64_t> ModelDownloader::installedSize(WhisperModel model) {
    std::error_code error;
    const auto size = std::filesystem::file_size(modelFileURL(model), error);
    if (error) return std::nullopt;
    return static_cast<std::int64_t>(size);
}

bool ModelDownloader::deleteModel(WhisperModel model) {
    const auto file = modelFileURL(model);
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return false;
    const bool removed = std::filesystem::remove(file, error);
    if (error) {
        platform::log().error("Failed to delete " + fileName(model) + ": " +
                              platform::repairUtf8(error.message()));
        return false;
    }
    if (!removed) return false;  // someone else removed it just now
    platform::log().info("Whisper model deleted: " + fileName(model));
    return true;
}

std::optional<std::string> ModelDownloader::sha256Hex(WhisperModel model,
                                                      const platform::CancelToken& cancel) {
    return platform::Sha256::hexOfFile(modelFileURL(model), cancel);
}

void ModelDownloader::download(WhisperModel model) {
    job_.cancel();
    // The old job may already have queued its result on the main queue, where cancelling the token
    // may come too late; the new number makes that result stale.
    const auto generation = ++generation_;
    std::error_code error;
    if (!std::filesystem::exists(modelFileURL(model), error)) {
        startDownload(model);
        return;
    }
    state = ModelDownloadState::verifying();
    // Looked up here so that the worker gets its own copy of the digest and does not reach into
    // catalog_.
    const auto expected = catalog_(model).sha256;
    job_ = platform::background().run(
        [model, expected](const platform::CancelToken& cancel) {
            return digestMatches(sha256Hex(model, cancel), expected);
        },
        liveness_.guard([this, model, generation](platform::Result<bool> good) {
            if (generation != generation_ || !good.ok()) return;
            if (good.value()) {
                state = ModelDownloadState::completed();
                return;
            }
            platform::log().error("Whisper model present but SHA mismatch: " + fileName(model) +
                                  " — re-downloading");
            deleteModel(model);
            startDownload(model);
        }));
}

void ModelDownloader::startDownload(WhisperModel model) {
    // Takes over the number set by download instead of bumping it: a download that follows a
    // failed check belongs to the same request, and one later cancel or download makes both stale.
    const auto generation = generation_;
    const auto facts = catalog_(model);
    state = ModelDownloadState::downloading(0);
    platform::log().info("Whisper model download started: " + fileName(model) + " (~" +
                         formatMegabytes(facts.size) + ")");

    auto mailbox = std::make_shared<ProgressMailbox>();
    auto showProgress = liveness_.guard([this, generation, mailbox] {
        // Cleared before latest is read. In the opposite order, a value stored between the read
        // and the clear would find pending still set, post nothing and stay unseen until the next
        // step.
        mailbox->pending.store(false);
        if (generation == generation_)
            state = ModelDownloadState::downloading(mailbox->latest.load());
    });
    Progress progress = [mailbox, showProgress](std::int64_t received, std::int64_t expected) {
        // With 287 of 574 million bytes received this is 0.5. An unknown or zero length gives 0
        // instead of a division by zero, and the clamp holds the bar at 1 if more arrives than
        // announced.
        const double fraction =
            expected < 1 ? 0.0
                         : std::clamp(static_cast<double>(received) / static_cast<double>(expected),
                                      0.0, 1.0);
        mailbox->latest.store(fraction);
        // If steps of 0.1, 0.2 and 0.3 arrive before the main queue gets to run, the first one
        // posts and the other two merely overwrite latest, so a single update shows 0.3.
        if (!mailbox->pending.exchange(true)) platform::mainQueue().post(showProgress);
    };
    auto showVerifying = liveness_.guard([this, generation] {
        if (generation == generation_) state = ModelDownloadState::verifying();
    });

    const auto file = modelFileURL(model);
    // The job captures copies and no this, because the destructor cancels it without waiting; the
    // shared partFile_ mutex likewise stays alive until the job has let go of it.
    job_ = platform::background().run(
        [transfer = transfer_, url = downloadURL(model), file, part = partFileOf(file),
         expected = facts.sha256, size = facts.size, progress, showVerifying,
         partFile = partFile_](const platform::CancelToken& cancel) -> Outcome {
            // Locked outside the try on purpose: a job cancelled while waiting here leaves without
            // running the handlers below, which would delete a part file still in use by the job
            // ahead of it.
            platform::CancellableLock lock(*partFile, cancel);
            // An earlier run that was killed may have left a partial file; each download starts
            // from nothing and does not resume it.
            removeQuietly(part);
            try {
                const int status = transfer(url, part, size, progress, cancel);
                // An error page is not a model: it fails as a damaged file would, without being
                // kept or hashed.
                if (status < 200 || status > 299) {
                    removeQuietly(part);
                    return {Outcome::Kind::corrupted, {}};
                }
                // Posted before hashing starts, so the display does not sit at full progress while
                // a large file is being read back.
                platform::mainQueue().post(showVerifying);
                const bool good =
                    digestMatches(platform::Sha256::hexOfFile(part, cancel), expected);
                if (!good) {
                    removeQuietly(part);
                    return {Outcome::Kind::corrupted, {}};
                }
                // The last point at which a cancel prevents installation. One that comes later may
                // still leave the verified file under its final name, but its result is dropped by
                // the generation check.
                cancel.throwIfCancelled();
                // Has its own handler so that a disk problem is told apart from a network one and
                // finish can say that saving failed.
                try {
                    flushToDisk(part);
                    platform::moveFile(part, file);
                } catch (const AppError& error) {
                    removeQuietly(part);
                    return {Outcome::Kind::moveFailed, error.description()};
                }
                return {Outcome::Kind::completed, file.string()};
            } catch (const CancelledError&) {
                removeQuietly(part);
                throw;
            } catch (const platform::HttpError& error) {
                removeQuietly(part);
                // Longer than the published file: whatever it holds, it is not the model.
                if (error.kind == platform::HttpError::Kind::tooLarge) {
                    return {Outcome::Kind::corrupted, {}};
                }
                // The description is for the user and the log, while the transport's own words
                // travel separately so that finish can keep them out of the visible state.
                return {Outcome::Kind::transportFailed, error.description(), error.detail};
            } catch (...) {
                // Any other exception becomes a failed outcome too; if it escaped, the result
                // would not be ok, and the callback below would leave the state at downloading or
                // verifying.
                removeQuietly(part);
                return {Outcome::Kind::transportFailed, describe(std::current_exception())};
            }
        },
        liveness_.guard([this, generation, model](platform::Result<Outcome> outcome) {
            if (generation != generation_ || !outcome.ok()) return;
            finish(model, outcome.value());
        }));
}

void ModelDownloader::finish(WhisperModel model, const Outcome& outcome) {
    switch (outcome.kind) {
        case Outcome::Kind::completed:
            platform::log().info("Whisper model written: " + platform::repairUtf8(outcome.detail));
            platform::log().info("Whisper model verified: " + fileName(model));
            state = ModelDownloadState::completed();
            return;
        case Outcome::Kind::corrupted:
            // Reached for a digest mismatch, but also for a status outside 200 to 299 and for a
            // body above the published size, so a 404 ends up with this log line as well.
            platform::log().error("Whisper model SHA-256 mismatch — file deleted");
            state = ModelDownloadState::failed(corruptedReason);
            return;
        case Outcome::Kind::moveFailed:
            platform::log().error("Failed to move whisper model to destination: " + outcome.detail);
            state = ModelDownloadState::failed("Не удалось сохранить файл: " + outcome.detail);
            return;
        case Outcome::Kind::transportFailed:
            platform::log().error("Whisper model download failed: " + outcome.detail);
            if (!outcome.transportWords.empty())
                platform::log().info("Whisper model download: " +
                                     platform::repairUtf8(outcome.transportWords));
            state = ModelDownloadState::failed(outcome.detail);
            return;
    }
}

void ModelDownloader::cancel() {
    job_.cancel();
    // Makes callbacks already waiting on the main queue stale, so none of them can overwrite the
    // idle state set next.
    ++generation_;
    state = ModelDownloadState::idle();
}

}  // namespace drav
