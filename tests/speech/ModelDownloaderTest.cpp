/*
 * Drives the model downloader from request to final state and checks what it leaves on disk, in
 * the log and in its state. The fixture serves a small body from a loopback host, gives the
 * downloader a catalog with that body's size and digest, and records each state change. A download
 * writes to a ".part" file, is verified by SHA-256 and ends completed or failed. Transfers run off
 * the main thread and report through the fake platform's queue, so a test has to run the queue,
 * usually with settle(), before it reads the outcome. Some tests put their own transfer in front
 * of or in place of the HTTP one.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>

#include "base/Sha256.h"
#include "platform/Files.h"
#include "platform/fake/FakePlatform.h"
#include "speech/ModelDownloader.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ModelHost.h"
#include "tests/support/ScaledHttpClient.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/speech/TurboModel.h"

namespace drav {

// Failures name the state and its payload.
void PrintTo(const ModelDownloadState& state, std::ostream* out) {
    // Indexed by the value of the kind, so the names must stand in the order in which the kinds
    // are declared. The function is outside the unnamed namespace because googletest finds PrintTo
    // by argument-dependent lookup.
    static const char* const names[] = {"downloading", "failed", "idle", "verifying", "completed"};
    *out << names[static_cast<int>(state.kind)];
    if (state.kind == ModelDownloadState::Kind::downloading) *out << "(" << state.progress << ")";
    if (state.kind == ModelDownloadState::Kind::failed) *out << "(\"" << state.reason << "\")";
}

namespace {

using platform::CancelToken;
using platform::Log;
using State = ModelDownloadState;
using test::ModelHost;

using test::turbo;
// The user sees this same text for a wrong digest, an HTTP error status and a body that is too
// long.
constexpr const char* corrupted = "Файл повреждён при загрузке. Попробуй ещё раз.";

// Keeps the state history of one downloader. A test that builds its own downloader must connect
// again, because the subscription made here belongs to the old one.
class ModelDownloaderTest : public testing::Test {
protected:
    ModelDownloaderTest() {
        connection = downloader->state.changed.connect(
            [this](const State& state) { states.push_back(state); });
    }

    // A catalog of small test files: the turbo model is `body` with its digest.
    static WhisperModelCatalog catalogFor(const std::string& body, bool upperCaseDigest = false) {
        // Captures the body by value, so the catalog does not depend on the caller's string. The
        // model asked for is ignored: any model gets the facts of this body.
        return [body, upperCaseDigest](WhisperModel) {
            auto digest = platform::Sha256::hexOf(body);
            if (upperCaseDigest)
                for (auto& c : digest) c = static_cast<char>(std::toupper(c));
            return WhisperModelFacts{static_cast<std::int64_t>(body.size()), digest};
        };
    }

    // By default the real HTTP transfer is used, against the loopback host. Tests pass another one
    // to watch the reports or to control their timing.
    std::unique_ptr<ModelDownloader> make(
        WhisperModelCatalog catalog,
        ModelDownloader::Transfer transfer = ModelDownloader::httpTransfer) {
        return std::make_unique<ModelDownloader>(std::move(catalog), std::move(transfer));
    }

    // Runs the queue until the download has ended and tells whether it did. Idle does not count as
    // an end, so this does not suit a cancelled download.
    bool settle() {
        return platform.queue().runUntil([&] {
            const auto kind = downloader->state.get().kind;
            return kind == State::Kind::completed || kind == State::Kind::failed;
        });
    }

    // Merges neighbours of the same kind, since the number of progress updates depends on timing:
    // downloading(0), downloading(0.4), downloading(1), verifying gives downloading, verifying.
    std::vector<State::Kind> kinds() const {
        std::vector<State::Kind> result;
        for (const auto& state : states)
            if (result.empty() || result.back() != state.kind) result.push_back(state.kind);
        return result;
    }

    std::filesystem::path file() const { return ModelDownloader::modelFileURL(turbo); }
    // Where the bytes go until the transfer is over; the tests expect it to be gone after success,
    // failure and cancel alike.
    std::filesystem::path part() const { return file().string() + ".part"; }

    // Before the platform, so the client's kept connections are closed when the server stops.
    ModelHost host;
    platform::FakePlatform platform;
    // 300003 bytes, which the start line in the log shows as 0.3 MB. Declared before the
    // downloader, whose initializer reads it.
    std::string body = std::string(300000, 'm') + "end";
    std::unique_ptr<ModelDownloader> downloader = make(catalogFor(body));
    std::vector<State> states;
    // Declared last, so it is destroyed first, before the vector that the callback writes to.
    platform::Connection connection;
};

TEST_F(ModelDownloaderTest, ADownloadReportsProgressThenVerifiesAndKeepsTheFile) {
    host.serve({body});
    downloader->download(turbo);
    ASSERT_TRUE(settle());

    EXPECT_EQ(kinds(), (std::vector<State::Kind>{State::Kind::downloading, State::Kind::verifying,
                                                 State::Kind::completed}));
    // Checked before front() is used. Three is the least possible: one downloading, one verifying
    // and one completed.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), State::downloading(0));
    // Progress may stay the same but must not fall, and the last value before verifying must be
    // exactly 1.
    double previous = 0;
    for (const auto& state : states) {
        if (state.kind != State::Kind::downloading) break;
        EXPECT_GE(state.progress, previous);
        previous = state.progress;
    }
    EXPECT_EQ(previous, 1.0);
    EXPECT_EQ(platform::readFile(file()), body);
    EXPECT_FALSE(std::filesystem::exists(part()));
    // The size and the digest are read back from the installed file, not from the catalog.
    EXPECT_EQ(ModelDownloader::installedSize(turbo), static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(ModelDownloader::sha256Hex(turbo), platform::Sha256::hexOf(body));

    const std::vector<std::string> lines = {
        "Whisper model download started: ggml-large-v3-turbo-q5_0.bin (~0.3 MB)",
        "Whisper model written: " + file().string(),
        "Whisper model verified: ggml-large-v3-turbo-q5_0.bin",
    };
    // Compares the whole log, so an extra line or another order fails as well.
    EXPECT_EQ(platform.log().texts(), lines);
}

TEST_F(ModelDownloaderTest, WithoutALengthProgressStaysAtZero) {
    // The third field asks for a chunked reply, which carries no Content-Length.
    host.serve({body, 200, true});
    downloader->download(turbo);
    ASSERT_TRUE(settle());
    EXPECT_EQ(downloader->state.get(), State::completed());
    std::vector<double> progress;
    for (const auto& state : states) {
        if (state.kind == State::Kind::downloading) progress.push_back(state.progress);
    }
    ASSERT_FALSE(progress.empty());
    // Compares with as many zeros as there were updates, because their number is not fixed. The
    // catalog knows the size, yet it is not used to make up a progress.
    EXPECT_EQ(progress, std::vector<double>(progress.size(), 0.0));
}

TEST_F(ModelDownloaderTest, AnUpperCaseDigestStillMatches) {
    downloader = make(catalogFor(body, true));
    // The subscription from the constructor went with the replaced downloader, so without this
    // line `states` would stay empty.
    connection = downloader->state.changed.connect([this](const State& s) { states.push_back(s); });
    host.serve({body});
    downloader->download(turbo);
    ASSERT_TRUE(settle());
    EXPECT_EQ(downloader->state.get(), State::completed());
}

TEST_F(ModelDownloaderTest, ACorruptedBodyIsDeletedAndFails) {
    // The same length as the real body, so the size gives nothing away and only the digest can
    // differ. That is why verifying appears among the kinds.
    host.serve({std::string(body.size(), 'x')});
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

// An error page is not the model: it fails the way a damaged download does, and is never kept.
TEST_F(ModelDownloaderTest, AnHttpErrorStatusFailsAsADamagedFileAndKeepsNothing) {
    // The status alone does not end up in the user's message: the log and the state are the same
    // as for a wrong digest.
    host.serve({"<html>Not Found</html>", 404});
    downloader->download(turbo);
    ASSERT_TRUE(settle());
    EXPECT_EQ(downloader->state.get(), State::failed(corrupted));
    EXPECT_TRUE(platform.log().contains(Log::Level::error,
                                        "Whisper model SHA-256 mismatch — file deleted"));
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_FALSE(std::filesystem::exists(part()));
}

// A body that runs on past the published size is cut off there and fails without being hashed,
// instead of filling the disk first.
TEST_F(ModelDownloaderTest, ABodyLongerThanThePublishedSizeIsCutOffAndFailsAtOnce) {
    // Wraps the platform's client and keeps the requests, whose limits are checked at the end of
    // the test.
    auto client = std::make_shared<test::ScaledHttpClient>(platform.platform().httpClient, 1);
    platform.platform().httpClient = client;
    std::int64_t mostReceived = 0;
    downloader =
        make(catalogFor(body),
             [&](const std::string& url, const std::filesystem::path& to, std::int64_t size,
                 const ModelDownloader::Progress& progress, const CancelToken& cancel) {
                 // The real transfer still does the work; the wrapper notes the largest byte count
                 // reported and passes each report on.
                 return ModelDownloader::httpTransfer(
                     url, to, size,
                     [&](std::int64_t received, std::int64_t expected) {
                         mostReceived = std::max(mostReceived, received);
                         progress(received, expected);
                     },
                     cancel);
             });
    connection = downloader->state.changed.connect([this](const State& s) { states.push_back(s); });
    // With a length, the excess could be seen from the header; a chunked body shows it only as the
    // bytes arrive. Both ways must stop at the same limit.
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with a length");
        states.clear();
        // Adds 5 MiB (5 << 20 = 5242880 bytes) to the 300003 that are allowed, far more than could
        // slip through unnoticed in one read.
        host.serve({body + std::string(5 << 20, 'x'), 200, chunked});
        downloader->download(turbo);
        ASSERT_TRUE(settle());
        // No verifying between the two: the file is not hashed once it is known to be too long.
        EXPECT_EQ(kinds(),
                  (std::vector<State::Kind>{State::Kind::downloading, State::Kind::failed}));
        EXPECT_EQ(downloader->state.get(), State::failed(corrupted));
        // `mostReceived` is kept over both rounds, so the bound of 300003 bytes holds for the
        // larger of the two.
        EXPECT_LE(mostReceived, static_cast<std::int64_t>(body.size()));
        EXPECT_FALSE(std::filesystem::exists(file()));
        EXPECT_FALSE(std::filesystem::exists(part()));
    }
    // One minute plus the size at 100 kB/s in all.
    const auto request = client->requests().at(0);
    EXPECT_EQ(request.maxBodySize, body.size());
    EXPECT_EQ(request.idleTimeout, std::chrono::seconds(60));
    // 100 kB/s is 100 bytes per millisecond, so size / 100 is the time in milliseconds: 60000 +
    // 300003 / 100 = 63000, with the division rounded down.
    EXPECT_EQ(request.totalTimeout, std::chrono::milliseconds(60'000 + body.size() / 100));
}

TEST_F(ModelDownloaderTest, ProgressUpdatesAreMergedSoOnlyOneWaitsOnTheQueue) {
    std::promise<void> transferred;
    auto done = transferred.get_future();
    downloader = make(catalogFor(body),
                      [&](const std::string&, const std::filesystem::path& to, std::int64_t,
                          const ModelDownloader::Progress& progress, const CancelToken&) {
                          // Reports a thousand times in one go while the test thread is blocked
                          // and the queue stands still.
                          for (int i = 1; i <= 1000; ++i) progress(i, 1000);
                          // A transfer has to leave the file at `to` itself; the 200 it returns
                          // lets the downloader go on to verify that file.
                          platform::writeFileAtomically(to, body);
                          transferred.set_value();
                          return 200;
                      });
    connection = downloader->state.changed.connect([this](const State& s) { states.push_back(s); });
    downloader->download(turbo);
    done.wait();  // the queue did not run meanwhile: every update but the first was merged
    ASSERT_TRUE(settle());
    // The one queued update delivers the latest value, 1000 / 1000 = 1.0, and not the 1 / 1000
    // that caused it to be queued.
    const std::vector<State> expected = {State::downloading(0), State::downloading(1.0),
                                         State::verifying(), State::completed()};
    EXPECT_EQ(states, expected);
}

TEST_F(ModelDownloaderTest, AFileThatCannotBePutInPlaceFailsWithTheReason) {
    // A folder where the model belongs: it cannot be hashed, deleted or replaced.
    std::filesystem::create_directories(file() / "inside");
    host.serve({body});
    downloader->download(turbo);
    ASSERT_TRUE(settle());
    const auto state = downloader->state.get();
    EXPECT_EQ(state.kind, State::Kind::failed);
    // Only the start is compared, because the rest is the reason the system gave and its words may
    // differ.
    EXPECT_EQ(state.reason.rfind("Не удалось сохранить файл: ", 0), 0u) << state.reason;
    EXPECT_TRUE(platform.log().containsPrefix(Log::Level::error,
                                              "Failed to delete ggml-large-v3-turbo-q5_0.bin: "));
    EXPECT_TRUE(platform.log().containsPrefix(Log::Level::error,
                                              "Failed to move whisper model to destination: "));
    EXPECT_FALSE(std::filesystem::exists(part()));
}

// The user reads Russian; what the transport said in English goes to the log only.
TEST_F(ModelDownloaderTest, ATransportFailureFailsWithItsRussianDescription) {
    // `webHost` sends the request to another address; without it the request goes to the loopback
    // host. `reason` is for the user, `transportWords` is the start of what the log keeps.
    struct FailureCase {
        const char* name;
        std::optional<std::string> webHost;
        const char* reason;
        const char* transportWords;
    };
    const FailureCase cases[] = {
        // Nothing listens on port 1 of this machine.
        {"nothing listens", "http://127.0.0.1:1", "Не удалось подключиться к серверу.",
         "Failed to connect"},
        {"dropped halfway", std::nullopt, "Соединение с сервером оборвалось.", "transfer closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform.log().clear();
        // Lives for one round of the loop, so the address set for one case does not reach the
        // next.
        std::optional<test::ScopedEnvironment> elsewhere;
        if (c.webHost) elsewhere.emplace("DRAV_WEB_HOST", *c.webHost);
        // Set up in both rounds, though in the first one the request goes to another address and
        // does not use it.
        host.serve({.body = body, .drop = true});
        downloader->download(turbo);
        ASSERT_TRUE(settle());
        EXPECT_EQ(downloader->state.get(), State::failed(c.reason));
        EXPECT_TRUE(platform.log().contains(
            Log::Level::error, std::string("Whisper model download failed: ") + c.reason));
        EXPECT_TRUE(platform.log().containsPrefix(
            Log::Level::info, std::string("Whisper model download: ") + c.transportWords));
        // The connection broke partway in the second case, so bytes had already been received;
        // they must not stay behind.
        EXPECT_FALSE(std::filesystem::exists(part()));
        EXPECT_FALSE(std::filesystem::exists(file()));
    }
}

TEST_F(ModelDownloaderTest, CancelGoesIdleAndWhatTheStoppedDownloadStillReportsIsDropped) {
    std::promise<void> ended;
    auto transferEnded = ended.get_future();
    downloader =
        make(catalogFor(body),
             [&](const std::string& url, const std::filesystem::path& to, std::int64_t size,
                 const ModelDownloader::Progress& progress, const CancelToken& cancel) {
                 // Catches what ends the transfer, sends one more report, as a slow worker might,
                 // and rethrows, so the downloader sees the original exception.
                 try {
                     return ModelDownloader::httpTransfer(url, to, size, progress, cancel);
                 } catch (...) {
                     progress(1, 2);  // a late report from the transfer after the cancel
                     // Set after the late report, so once the test sees it, that report has
                     // already been made.
                     ended.set_value();
                     throw;
                 }
             });
    connection = downloader->state.changed.connect([this](const State& s) { states.push_back(s); });
    host.serve({body, 200, false, true});
    downloader->download(turbo);
    // Waits until some bytes have arrived, so that the cancel hits a transfer under way and not
    // one that has yet to start.
    ASSERT_TRUE(platform.queue().runUntil([&] { return downloader->state.get().progress > 0; }));

    downloader->cancel();
    // Idle at once: cancel() changes the state itself and does not wait for the transfer to stop
    // or for the queue to run.
    EXPECT_EQ(downloader->state.get(), State::idle());
    // Forgets the history up to the cancel; whatever is recorded from here on came too late.
    states.clear();
    ASSERT_EQ(transferEnded.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The condition is false on purpose, so the queue runs for the full 200 ms and anything still
    // waiting on it is delivered.
    platform.queue().runUntil([] { return false; }, std::chrono::milliseconds(200));

    EXPECT_TRUE(states.empty()) << states.size() << " late state changes";
    EXPECT_EQ(downloader->state.get(), State::idle());
    // A cancel is the user's wish and not a failure, so it leaves no error line.
    EXPECT_FALSE(platform.log().containsPrefix(Log::Level::error, "Whisper model"));
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_FALSE(std::filesystem::exists(part()));
}

TEST_F(ModelDownloaderTest, AGoodFileOnDiskIsVerifiedWithoutARequest) {
    platform::writeFileAtomically(file(), body);
    downloader->download(turbo);
    // Read before the queue has run: download() sets this state itself when a file is already
    // there.
    EXPECT_EQ(downloader->state.get(), State::verifying());
    ASSERT_TRUE(settle());
    EXPECT_EQ(kinds(), (std::vector<State::Kind>{State::Kind::verifying, State::Kind::completed}));
    EXPECT_EQ(host.server.arrivals(), 0);
    // Not even the start or verified line is written, since both belong to a real download.
    EXPECT_TRUE(platform.log().lines().empty());
}

TEST_F(ModelDownloaderTest, ADamagedFileOnDiskIsDeletedAndDownloadedAgain) {
    // Wrong in length and digest, so the check on disk fails and the download starts without
    // another call.
    platform::writeFileAtomically(file(), "half a model");
    host.serve({body});
    downloader->download(turbo);
    ASSERT_TRUE(settle());
    // Verifying appears twice: first for the old file, then for the one just downloaded.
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
    // Removes the folder so that the next check shows that modelsDirectory() creates it and does
    // not just name it.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(ModelDownloader::modelsDirectory(), folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(file(), folder / "ggml-large-v3-turbo-q5_0.bin");
    EXPECT_EQ(downloader->downloadURL(turbo),
              host.server.origin() + "/models/ggml-large-v3-turbo-q5_0.bin");

    // With no file, size and digest are empty, deleting returns false, and none of the three calls
    // writes to the log.
    EXPECT_FALSE(ModelDownloader::installedSize(turbo));
    EXPECT_FALSE(ModelDownloader::sha256Hex(turbo));
    EXPECT_FALSE(ModelDownloader::deleteModel(turbo));
    EXPECT_TRUE(platform.log().lines().empty());

    platform::writeFileAtomically(file(), "abc");
    EXPECT_EQ(ModelDownloader::installedSize(turbo), 3);
    // The well-known SHA-256 of "abc". It does not match the catalog's digest, so the value must
    // come from the bytes on disk.
    EXPECT_EQ(ModelDownloader::sha256Hex(turbo),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(ModelDownloader::deleteModel(turbo));
    EXPECT_TRUE(platform.log().contains(Log::Level::info,
                                        "Whisper model deleted: ggml-large-v3-turbo-q5_0.bin"));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST(ModelDownloaderShared, FetchesThePublishedModelFromTheWebHost) {
    // Before the platform, so the client's kept connections are closed when the server stops.
    ModelHost host;
    platform::FakePlatform platform;
    host.serve({"gone", 410});
    // The shared downloader is built without a test catalog, so it works with the published size;
    // the log shows ~574 MB and not 0.3. It lives as long as the process and keeps its failed
    // state after this test.
    auto& downloader = ModelDownloader::shared();
    EXPECT_EQ(&downloader, &ModelDownloader::shared());
    downloader.download(turbo);
    // settle() belongs to the fixture, which is not used here. Waiting for failed alone is enough,
    // since a 410 cannot complete.
    ASSERT_TRUE(platform.queue().runUntil(
        [&] { return downloader.state.get().kind == State::Kind::failed; }));
    EXPECT_EQ(downloader.state.get(), State::failed(corrupted));
    const std::vector<std::string> lines = {
        "Whisper model download started: ggml-large-v3-turbo-q5_0.bin (~574 MB)",
        "Whisper model SHA-256 mismatch — file deleted",
    };
    EXPECT_EQ(platform.log().texts(), lines);
    const auto requests = host.server.requests();
    // One request: an error status is not tried again.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/models/ggml-large-v3-turbo-q5_0.bin");
}

TEST(ModelDownloaderSizes, TheStartLineShowsMegabytesWithOneDecimalAndNoTrailingZero) {
    struct SizeCase {
        std::int64_t bytes;
        const char* text;
    };
    // A megabyte is 1000000 bytes. 574041195 rounds to 574.0 and loses the zero, 20000 is 0.02 and
    // becomes "0 MB", and 99960000 is 99.96, which rounds up to 100.0 and is shown as "100 MB".
    const SizeCase cases[] = {
        {574041195, "574 MB"}, {539212467, "539.2 MB"}, {1500000, "1.5 MB"},
        {300003, "0.3 MB"},    {20000, "0 MB"},         {99960000, "100 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(formatMegabytes(c.bytes), c.text);
    }
}

}  // namespace
}  // namespace drav
