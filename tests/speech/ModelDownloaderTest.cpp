#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>

#include "platform/Files.h"
#include "platform/Sha256.h"
#include "platform/fake/FakePlatform.h"
#include "speech/ModelDownloader.h"

namespace drav {
namespace {

using platform::CancelToken;
using platform::Log;
using State = ModelDownloadState;

constexpr auto turbo = WhisperModel::largeV3TurboQ5;
constexpr const char* corrupted = "Файл повреждён при загрузке. Попробуй ещё раз.";

// The model host on 127.0.0.1: serves one body under "/models/", with or without a length, with
// any status, or stalls halfway until released.
class ModelServer {
public:
    ModelServer() {
        server_.Get(R"(/models/(.*))", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            ++requests_;
            res.status = status_;
            const std::string body = body_;
            if (stall_) {
                res.set_content_provider(
                    body.size(), "application/octet-stream",
                    [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                        if (offset == 0) return sink.write(body.data(), body.size() / 2);
                        std::unique_lock lock(mutex_);
                        released_.wait(lock, [this] { return released; });
                        return false;
                    });
            } else if (chunked_) {
                res.set_chunked_content_provider(
                    "application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
                        if (offset >= body.size()) {
                            sink.done();
                            return true;
                        }
                        return sink.write(body.data() + offset,
                                          std::min<size_t>(7, body.size() - offset));
                    });
            } else {
                res.set_content(body, "application/octet-stream");
            }
        });
        // Bound and listening here already: clients can connect before the thread accepts.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~ModelServer() {
        release();
        server_.stop();
        thread_.join();
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void serve(std::string body, int status = 200) {
        std::lock_guard lock(mutex_);
        body_ = std::move(body);
        status_ = status;
    }
    void setChunked(bool chunked) {
        std::lock_guard lock(mutex_);
        chunked_ = chunked;
    }
    void setStall(bool stall) {
        std::lock_guard lock(mutex_);
        stall_ = stall;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released = true;
        released_.notify_all();
    }
    int requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool released = false;
    std::string body_;
    int status_ = 200;
    bool chunked_ = false;
    bool stall_ = false;
    int requests_ = 0;
};

// Fetches over HTTP into the file, as the downloader's transfer must.
int loopbackTransfer(const std::string& url, const std::filesystem::path& file,
                     const ModelDownloader::Progress& progress, const CancelToken& cancel) {
    const auto pathStart = url.find('/', std::string("http://").size());
    httplib::Client client(url.substr(0, pathStart));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::int64_t expected = -1;
    std::int64_t received = 0;
    int status = 0;
    const auto result = client.Get(
        url.substr(pathStart),
        [&](const httplib::Response& response) {
            status = response.status;
            if (response.has_header("Content-Length"))
                expected = std::stoll(response.get_header_value("Content-Length"));
            return true;
        },
        [&](const char* data, size_t size) {
            if (cancel.isCancelled()) return false;
            out.write(data, static_cast<std::streamsize>(size));
            received += static_cast<std::int64_t>(size);
            progress(received, expected);
            return true;
        });
    cancel.throwIfCancelled();
    if (!result) throw std::runtime_error("Не удалось подключиться к серверу");
    return status;
}

class ModelDownloaderTest : public testing::Test {
protected:
    ModelDownloaderTest() {
        connection = downloader->state.changed.connect(
            [this](const State& state) { states.push_back(state); });
    }

    // A catalog of small test files: the turbo model is `body` with its digest.
    static WhisperModelCatalog catalogFor(const std::string& body, bool upperCaseDigest = false) {
        return [body, upperCaseDigest](WhisperModel) {
            auto digest = platform::Sha256::hexOf(body);
            if (upperCaseDigest)
                for (auto& c : digest) c = static_cast<char>(std::toupper(c));
            return WhisperModelFacts{static_cast<std::int64_t>(body.size()), digest};
        };
    }

    std::unique_ptr<ModelDownloader> make(WhisperModelCatalog catalog,
                                          ModelDownloader::Transfer transfer = loopbackTransfer) {
        return std::make_unique<ModelDownloader>(
            std::move(catalog), [origin = server.origin()] { return origin; }, std::move(transfer));
    }

    bool settle() {
        return platform.queue().runUntil([&] {
            const auto kind = downloader->state.get().kind;
            return kind == State::Kind::completed || kind == State::Kind::failed;
        });
    }

    std::vector<State::Kind> kinds() const {
        std::vector<State::Kind> result;
        for (const auto& state : states)
            if (result.empty() || result.back() != state.kind) result.push_back(state.kind);
        return result;
    }

    std::filesystem::path file() const { return ModelDownloader::modelFileURL(turbo); }
    std::filesystem::path part() const { return file().string() + ".part"; }

    platform::FakePlatform platform;
    ModelServer server;
    std::string body = std::string(300000, 'm') + "end";
    std::unique_ptr<ModelDownloader> downloader = make(catalogFor(body));
    std::vector<State> states;
    platform::Connection connection;
};

TEST_F(ModelDownloaderTest, ADownloadReportsProgressThenVerifiesAndKeepsTheFile) {
    server.serve(body);
    downloader->download(turbo);
    ASSERT_TRUE(settle());

    EXPECT_EQ(kinds(), (std::vector<State::Kind>{State::Kind::downloading, State::Kind::verifying,
                                                 State::Kind::completed}));
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), State::downloading(0));
    double previous = 0;
    for (const auto& state : states) {
        if (state.kind != State::Kind::downloading) break;
        EXPECT_GE(state.progress, previous);
        previous = state.progress;
    }
    EXPECT_EQ(previous, 1.0);
    EXPECT_EQ(platform::readFile(file()), body);
    EXPECT_FALSE(std::filesystem::exists(part()));
    EXPECT_EQ(ModelDownloader::installedSize(turbo), static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(ModelDownloader::sha256Hex(turbo), platform::Sha256::hexOf(body));

    const std::vector<std::string> lines = {
        "Whisper model download started: ggml-large-v3-turbo-q5_0.bin (~0 MB)",
        "Whisper model written: " + file().string(),
        "Whisper model verified: ggml-large-v3-turbo-q5_0.bin",
    };
    EXPECT_EQ(platform.log().texts(), lines);
}

TEST_F(ModelDownloaderTest, WithoutALengthProgressStaysAtZero) {
    server.serve(body);
    server.setChunked(true);
    downloader->download(turbo);
    ASSERT_TRUE(settle());
    EXPECT_EQ(downloader->state.get(), State::completed());
    for (const auto& state : states) {
        if (state.kind == State::Kind::downloading) {
            EXPECT_EQ(state.progress, 0.0);
        }
    }
}

TEST_F(ModelDownloaderTest, AnUpperCaseDigestStillMatches) {
    downloader = make(catalogFor(body, true));
    connection = downloader->state.changed.connect([this](const State& s) { states.push_back(s); });
    server.serve(body);
    downloader->download(turbo);
    ASSERT_TRUE(settle());
    EXPECT_EQ(downloader->state.get(), State::completed());
}

TEST_F(ModelDownloaderTest, ACorruptedBodyIsDeletedAndFails) {
    server.serve(std::string(body.size(), 'x'));
    downloader->download(turbo);
    ASSERT_TRUE(settle());
    EXPECT_EQ(kinds(), (std::vector<State::Kind>{State::Kind::downloading, State::Kind::verifying,
                                                 State::Kind::failed}));
    EXPECT_EQ(downloader->state.get(), State::failed(corrupted));
    EXPECT_TRUE(platform.log().contains(Log::Level::error,
                                        "Whisper model SHA-256 mismatch — file deleted"));
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_FALSE(std::filesystem::exists(part()));
}

// The error page of a 404 is neither kept nor hashed, and the user learns what the server said
// instead of a checksum complaint.
TEST_F(ModelDownloaderTest, AnHttpErrorStatusFailsWithTheStatusInsteadOfACorruptedFile) {
    server.serve("<html>Not Found</html>", 404);
    downloader->download(turbo);
    ASSERT_TRUE(settle());
    EXPECT_EQ(kinds(), (std::vector<State::Kind>{State::Kind::downloading, State::Kind::failed}));
    EXPECT_EQ(downloader->state.get(), State::failed("Сервер ответил 404"));
    EXPECT_TRUE(platform.log().contains(Log::Level::error,
                                        "Whisper model download failed: Сервер ответил 404"));
    EXPECT_FALSE(platform.log().containsPrefix(Log::Level::error, "Whisper model SHA-256"));
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_FALSE(std::filesystem::exists(part()));
}

TEST_F(ModelDownloaderTest, ProgressUpdatesAreMergedSoOnlyOneWaitsOnTheQueue) {
    std::promise<void> transferred;
    auto done = transferred.get_future();
    downloader =
        make(catalogFor(body), [&](const std::string&, const std::filesystem::path& to,
                                   const ModelDownloader::Progress& progress, const CancelToken&) {
            for (int i = 1; i <= 1000; ++i) progress(i, 1000);
            platform::writeFileAtomically(to, body);
            transferred.set_value();
            return 200;
        });
    connection = downloader->state.changed.connect([this](const State& s) { states.push_back(s); });
    downloader->download(turbo);
    done.wait();  // the queue did not run meanwhile: every update but the first was merged
    ASSERT_TRUE(settle());
    const std::vector<State> expected = {State::downloading(0), State::downloading(1.0),
                                         State::verifying(), State::completed()};
    EXPECT_EQ(states, expected);
}

TEST_F(ModelDownloaderTest, AFileThatCannotBePutInPlaceFailsWithTheReason) {
    // A folder where the model belongs: it cannot be hashed, deleted or replaced.
    std::filesystem::create_directories(file() / "inside");
    server.serve(body);
    downloader->download(turbo);
    ASSERT_TRUE(settle());
    const auto state = downloader->state.get();
    EXPECT_EQ(state.kind, State::Kind::failed);
    EXPECT_EQ(state.reason.rfind("Не удалось сохранить файл: ", 0), 0u) << state.reason;
    EXPECT_TRUE(platform.log().containsPrefix(Log::Level::error,
                                              "Failed to delete ggml-large-v3-turbo-q5_0.bin: "));
    EXPECT_TRUE(platform.log().containsPrefix(Log::Level::error,
                                              "Failed to move whisper model to destination: "));
    EXPECT_FALSE(std::filesystem::exists(part()));
}

TEST_F(ModelDownloaderTest, ATransportFailureFailsWithItsDescription) {
    downloader = make(
        catalogFor(body),
        [](const std::string&, const std::filesystem::path&, const ModelDownloader::Progress&,
           const CancelToken&) -> int { throw std::runtime_error("Превышено время ожидания"); });
    connection = downloader->state.changed.connect([this](const State& s) { states.push_back(s); });
    downloader->download(turbo);
    ASSERT_TRUE(settle());
    EXPECT_EQ(downloader->state.get(), State::failed("Превышено время ожидания"));
    EXPECT_TRUE(platform.log().contains(Log::Level::error,
                                        "Whisper model download failed: Превышено время ожидания"));
}

TEST_F(ModelDownloaderTest, CancelGoesIdleAndWhatTheStoppedDownloadStillReportsIsDropped) {
    std::promise<void> ended;
    auto transferEnded = ended.get_future();
    downloader = make(catalogFor(body),
                      [&](const std::string& url, const std::filesystem::path& to,
                          const ModelDownloader::Progress& progress, const CancelToken& cancel) {
                          try {
                              return loopbackTransfer(url, to, progress, cancel);
                          } catch (...) {
                              progress(1, 2);  // a late report from the transfer after the cancel
                              ended.set_value();
                              throw;
                          }
                      });
    connection = downloader->state.changed.connect([this](const State& s) { states.push_back(s); });
    server.serve(body);
    server.setStall(true);
    downloader->download(turbo);
    ASSERT_TRUE(platform.queue().runUntil([&] { return downloader->state.get().progress > 0; }));

    downloader->cancel();
    EXPECT_EQ(downloader->state.get(), State::idle());
    states.clear();
    server.release();
    transferEnded.wait();
    platform.queue().runUntil([] { return false; }, std::chrono::milliseconds(200));

    EXPECT_TRUE(states.empty()) << states.size() << " late state changes";
    EXPECT_EQ(downloader->state.get(), State::idle());
    EXPECT_FALSE(platform.log().containsPrefix(Log::Level::error, "Whisper model"));
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_FALSE(std::filesystem::exists(part()));
}

TEST_F(ModelDownloaderTest, AGoodFileOnDiskIsVerifiedWithoutARequest) {
    platform::writeFileAtomically(file(), body);
    downloader->download(turbo);
    EXPECT_EQ(downloader->state.get(), State::verifying());
    ASSERT_TRUE(settle());
    EXPECT_EQ(kinds(), (std::vector<State::Kind>{State::Kind::verifying, State::Kind::completed}));
    EXPECT_EQ(server.requests(), 0);
    EXPECT_TRUE(platform.log().lines().empty());
}

TEST_F(ModelDownloaderTest, ADamagedFileOnDiskIsDeletedAndDownloadedAgain) {
    platform::writeFileAtomically(file(), "half a model");
    server.serve(body);
    downloader->download(turbo);
    ASSERT_TRUE(settle());
    EXPECT_EQ(kinds(), (std::vector<State::Kind>{State::Kind::verifying, State::Kind::downloading,
                                                 State::Kind::verifying, State::Kind::completed}));
    const auto texts = platform.log().texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(
        texts[0],
        "Whisper model present but SHA mismatch: ggml-large-v3-turbo-q5_0.bin — re-downloading");
    EXPECT_EQ(texts[1], "Whisper model deleted: ggml-large-v3-turbo-q5_0.bin");
    EXPECT_EQ(platform::readFile(file()), body);
}

TEST_F(ModelDownloaderTest, FilesOfTheModelsFolder) {
    const auto folder = platform.paths().dataDirectory() / "models";
    std::filesystem::remove_all(folder);
    EXPECT_EQ(ModelDownloader::modelsDirectory(), folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(file(), folder / "ggml-large-v3-turbo-q5_0.bin");
    EXPECT_EQ(downloader->downloadURL(turbo),
              server.origin() + "/models/ggml-large-v3-turbo-q5_0.bin");

    EXPECT_FALSE(ModelDownloader::installedSize(turbo));
    EXPECT_FALSE(ModelDownloader::sha256Hex(turbo));
    EXPECT_FALSE(ModelDownloader::deleteModel(turbo));
    EXPECT_TRUE(platform.log().lines().empty());

    platform::writeFileAtomically(file(), "abc");
    EXPECT_EQ(ModelDownloader::installedSize(turbo), 3);
    EXPECT_EQ(ModelDownloader::sha256Hex(turbo),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(ModelDownloader::deleteModel(turbo));
    EXPECT_TRUE(platform.log().contains(Log::Level::info,
                                        "Whisper model deleted: ggml-large-v3-turbo-q5_0.bin"));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST(ModelDownloaderSizes, TheStartLineShowsWholeMegabytes) {
    EXPECT_EQ(formatMegabytes(574041195), "574 MB");
    EXPECT_EQ(formatMegabytes(539212467), "539 MB");
    EXPECT_EQ(formatMegabytes(1500000), "2 MB");
}

}  // namespace
}  // namespace drav
