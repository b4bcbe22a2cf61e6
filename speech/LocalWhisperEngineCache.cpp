/*
 * Hands out one shared whisper engine, loading it on first demand and replacing it when another
 * model is wanted. A request looks under mutex_, queues on loading_, looks again, then checks the
 * file and builds the engine with mutex_ released, so unload and loadedModel need not wait for a
 * load. Where both locks are held, loading_ is taken first. unload bumps generation_, and a
 * finishing load compares it with the value copied at its start to decide whether its engine may
 * be stored.
 */
#include "speech/LocalWhisperEngineCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/Background.h"
#include "platform/Platform.h"
#include "base/ProcessorLoad.h"
#include "base/Text.h"
#include "speech/ModelDownloader.h"
#include "speech/WhisperEngineError.h"

namespace drav {
namespace {

[[noreturn]] void throwLoadFailed(const std::string& detail) {
    throw WhisperEngineError(WhisperEngineError::Kind::modelLoadFailed, detail);
}

std::string systemText(int code) {
    return platform::repairUtf8(std::generic_category().message(code));
}

// Lets go of an engine on a worker, so freeing a context never stalls the main thread.
void releaseOffThread(std::shared_ptr<WhisperEngine> engine) {
    if (!engine) return;
    // Without a platform or its background worker there is nowhere to hand the engine, so this
    // reference is dropped on the calling thread.
    if (!platform::Platform::isInstalled() || !platform::Platform::current().background) return;
    // The extra holder lets the job itself empty the pointer; otherwise the reference would last
    // until the final copy of the closure is destroyed, possibly on another thread.
    auto holder = std::make_shared<std::shared_ptr<WhisperEngine>>(std::move(engine));
    platform::background().run([holder](const platform::CancelToken&) { holder->reset(); },
                               [](platform::Result<void>) {});
}

}  // namespace

void checkModelFile(const std::filesystem::path& file, std::int64_t expectedSize) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throwLoadFailed("не удалось открыть файл модели: " + systemText(errno));
    struct stat info {};
    char magic[4] = {};
    ssize_t got = 0;
    const bool statted = ::fstat(fd, &info) == 0;
    // errno is copied after each call because close may overwrite it, and the descriptor is closed
    // before anything below throws.
    const int statError = errno;
    if (statted && info.st_size == expectedSize) got = ::pread(fd, magic, sizeof magic, 0);
    const int readError = errno;
    ::close(fd);
    if (!statted) throwLoadFailed("не удалось прочитать файл модели: " + systemText(statError));
    if (!S_ISREG(info.st_mode)) throwLoadFailed("файл модели не является обычным файлом");
    if (info.st_size != expectedSize)
        throwLoadFailed("файл модели неполный или повреждён (" + std::to_string(info.st_size) +
                        " байт вместо " + std::to_string(expectedSize) + ")");
    if (got < 0) throwLoadFailed("не удалось прочитать файл модели: " + systemText(readError));
    // whisper.cpp model files start with the ggml magic 0x67676d6c, stored little-endian.
    if (got != 4 || std::memcmp(magic, "lmgg", 4) != 0)
        throwLoadFailed("файл модели не в формате ggml");
}

LocalWhisperEngineCache::LocalWhisperEngineCache(std::shared_ptr<WhisperLibrary> library,
                                                 WhisperModelCatalog catalog)
    : library_(std::move(library)), catalog_(std::move(catalog)) {}

LocalWhisperEngineCache& LocalWhisperEngineCache::shared() {
    static LocalWhisperEngineCache* cache = [] {
        auto* created = new LocalWhisperEngineCache(installedWhisperLibrary());
        // Tests start from an empty cache over the real library; the engine of a finished test
        // is freed here, while its platform is still installed.
        platform::Platform::addSingletonReset([created] {
            // Declared outside the lock's scope, so the engine is destroyed after mutex_ is
            // released.
            std::shared_ptr<WhisperEngine> previous;
            {
                std::lock_guard lock(created->mutex_);
                if (created->loaded_) previous = std::move(created->loaded_->engine);
                created->loaded_.reset();
                ++created->generation_;
                created->library_ = installedWhisperLibrary();
                created->catalog_ = publishedFacts;
                created->logHookInstalled_ = false;
            }
        });
        return created;
    }();
    return *cache;
}

std::shared_ptr<WhisperEngine> LocalWhisperEngineCache::engine(
    WhisperModel model, const platform::CancelToken& cancel) {
    {
        // A hit returns without touching loading_, so a caller wanting the loaded model does not
        // wait while a different one loads.
        std::lock_guard lock(mutex_);
        if (loaded_ && loaded_->model == model) return loaded_->engine;
    }
    platform::CancellableLock loadingLock(loading_, cancel);
    std::shared_ptr<WhisperLibrary> library;
    WhisperModelCatalog catalog;
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        // Another caller may have loaded it while we waited.
        if (loaded_ && loaded_->model == model) return loaded_->engine;
        // Copies let the load run without mutex_ even if a setter swaps the members meanwhile;
        // that setter's unload bumps generation_, which keeps this engine out of the cache.
        library = library_;
        catalog = catalog_;
        generation = generation_;
        if (library && !logHookInstalled_) {
            library->setLogHook(writeWhisperLibraryLog);
            logHookInstalled_ = true;
        }
    }
    // A throw here leaves loaded_ as it was and releases loading_, so the next waiter attempts the
    // load itself.
    auto engine = load(model, library, catalog);
    std::shared_ptr<WhisperEngine> previous;
    {
        std::lock_guard lock(mutex_);
        // An unload during the load wins: the caller gets its engine, the cache stays empty.
        if (generation == generation_) {
            if (loaded_) previous = std::move(loaded_->engine);
            loaded_ = Loaded{model, engine};
        }
    }
    return engine;
}

std::shared_ptr<WhisperEngine> LocalWhisperEngineCache::load(
    WhisperModel model, const std::shared_ptr<WhisperLibrary>& library,
    const WhisperModelCatalog& catalog) {
    if (!library) throwLoadFailed("whisper.cpp не установлен в этой сборке");
    const auto file = ModelDownloader::modelFileURL(model);
    std::error_code error;
    // A lookup error also makes exists return false, so it is reported as modelNotLoaded, unlike a
    // file that is present but fails the check below.
    if (!std::filesystem::exists(file, error))
        throw WhisperEngineError(WhisperEngineError::Kind::modelNotLoaded);
    checkModelFile(file, catalog(model).size);
    return std::make_shared<WhisperEngine>(library, file.string(),
                                           &platform::ProcessorLoad::current);
}

void LocalWhisperEngineCache::unload() {
    std::shared_ptr<WhisperEngine> engine;
    {
        std::lock_guard lock(mutex_);
        if (loaded_) engine = std::move(loaded_->engine);
        loaded_.reset();
        ++generation_;
    }
    releaseOffThread(std::move(engine));
}

std::optional<WhisperModel> LocalWhisperEngineCache::loadedModel() const {
    std::lock_guard lock(mutex_);
    if (!loaded_) return std::nullopt;
    return loaded_->model;
}

void LocalWhisperEngineCache::setLibrary(std::shared_ptr<WhisperLibrary> library) {
    {
        std::lock_guard lock(mutex_);
        library_ = std::move(library);
        logHookInstalled_ = false;
    }
    // Called after the scope above has closed: unload locks mutex_ itself, and a std::mutex must
    // not be locked twice by one thread.
    unload();
}

void LocalWhisperEngineCache::setCatalog(WhisperModelCatalog catalog) {
    {
        std::lock_guard lock(mutex_);
        catalog_ = std::move(catalog);
    }
    unload();
}

}  // namespace drav
