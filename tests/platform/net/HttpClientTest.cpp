/*
 * Runs CurlHttpClient against servers on the loopback interface and checks replies, typed errors,
 * timing and files on disk. Tests build a LoopbackServer from a lambda that adds its routes, send
 * through a client, then read requests() or arrivals() to learn what really reached the server.
 * errorOf turns a thrown HttpError into a value, so tables of cases can compare its kind. Handlers
 * that stall or trickle reach their own server through a pointer set right after it is built.
 * RawReplyServer supplies raw bytes for replies that break off, are empty or are not HTTP.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/Files.h"
#include "platform/fake/FakePlatform.h"
#include "platform/net/CurlHttpClient.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

namespace drav::platform {
namespace {

using test::closedPort;

using namespace std::chrono_literals;
using test::LoopbackServer;
using Kind = HttpError::Kind;
using SteadyClock = std::chrono::steady_clock;

// Sets only the URL. Method, time-outs and size cap keep the defaults of HttpRequest, and tests
// change single fields afterwards.
HttpRequest get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

// The header list already holds Content-Type, so callers append to it; assigning a new list would
// drop that header.
HttpRequest post(std::string url, std::string body) {
    HttpRequest request;
    request.method = HttpRequest::Method::post;
    request.url = std::move(url);
    request.body = std::move(body);
    request.headers = {{"Content-Type", "application/json"}};
    return request;
}

// The error a call ends with; fails the test when it returns a reply instead.
template <class Call>
HttpError errorOf(Call call) {
    // Only HttpError is caught. A FileError or other exception passes through and fails the test
    // as uncaught.
    try {
        call();
    } catch (const HttpError& error) {
        return error;
    }
    // ADD_FAILURE records the failure and goes on, as a function with a return value needs. The
    // Kind::other returned below matches no kind the callers expect, so their own checks fail too.
    ADD_FAILURE() << "the call returned a reply";
    return HttpError(Kind::other, "no error");
}

// Each test gets a fresh client and token. Both outlive the servers a test declares as locals, and
// a token cancelled once is of no use for later calls in the same test.
class HttpClientTest : public testing::Test {
protected:
    CurlHttpClient client;
    CancelToken token;
};

TEST_F(HttpClientTest, PostDeliversBodyAndHeadersExactlyAndReturnsTheReply) {
    LoopbackServer server([](httplib::Server& s) {
        s.Post("/api/v1/chat/completions", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Reply", "yes");
            // The reply states how many bytes the server received, so it proves that the whole
            // upload arrived: 2097152 letters plus 12 characters of JSON make 2097164.
            res.set_content("{\"size\":" + std::to_string(req.body.size()) + "}",
                            "application/json");
        });
    });
    // Large enough that a client asking for "100 Continue" would wait for it.
    const std::string body = "{\"audio\":\"" + std::string(2 << 20, 'A') + "\"}";
    HttpRequest request = post(server.url("/api/v1/chat/completions"), body);
    request.headers.emplace_back("Authorization", "Bearer sk-test");
    request.headers.emplace_back("X-Title", "Dravik");

    const HttpResponse response = client.send(request, token);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "{\"size\":" + std::to_string(body.size()) + "}");
    // Header names are looked up without regard to case, here once all in lower and once all in
    // upper case.
    EXPECT_EQ(response.header("x-reply"), "yes");
    EXPECT_EQ(response.header("CONTENT-TYPE"), "application/json");
    EXPECT_FALSE(response.header("X-Absent"));
    const auto seen = server.requests();
    // Has to be an ASSERT, since the lines below index the first request.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, body);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(seen[0].header("X-Title"), "Dravik");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    // libcurl adds this header to large uploads by itself, so its absence shows that the client
    // holds it back.
    EXPECT_FALSE(seen[0].hasHeader("Expect"));
}

TEST_F(HttpClientTest, GetSendsNoBodyAndNoContentType) {
    LoopbackServer server([](httplib::Server& s) {
        s.Get("/api/me", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{}", "application/json");
        });
    });
    EXPECT_EQ(client.send(get(server.url("/api/me")), token).body, "{}");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].body, "");
    // Neither header was set on the request, so neither may be made up on the way.
    EXPECT_FALSE(seen[0].hasHeader("Content-Type"));
    EXPECT_FALSE(seen[0].hasHeader("Authorization"));
}

TEST_F(HttpClientTest, StatusesOutsideSuccessReturnTheirBodyForTheCallerToJudge) {
    LoopbackServer server([](httplib::Server& s) {
        // The route takes the status from the path, so /status/404 answers 404 with "body of 404".
        s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            // A 204 carries no body (the test server would send one anyway).
            if (res.status != 204) {
                res.set_content("body of " + std::string(req.matches[1]), "text/plain");
            }
        });
    });
    // An HTTP error status is an ordinary reply with its body. HttpError is left for calls that
    // end without a usable reply, so callers have to look at the status themselves.
    for (const int status : {204, 401, 404, 422, 500, 503}) {
        SCOPED_TRACE(status);
        const HttpResponse response =
            client.send(get(server.url("/status/" + std::to_string(status))), token);
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, status == 204 ? "" : "body of " + std::to_string(status));
    }
}

TEST_F(HttpClientTest, TimeOutsEndRequestsThatStallOrDragOn) {
    struct TimeoutCase {
        const char* name;
        const char* path;
        std::chrono::milliseconds idle;
        std::chrono::milliseconds total;
        std::chrono::milliseconds fires;  // the limit that must end it
        const char* detail;
    };
    // The handlers need the server while it is still being built, so they hold a reference to this
    // pointer. It is null until the assignment below, and no request is sent before that.
    LoopbackServer* self = nullptr;
    LoopbackServer server([&self](httplib::Server& s) {
        s.Get("/silent", [&self](const httplib::Request&, httplib::Response& res) {
            // Ends early when the server stops, so the end of the test need not sit out the 60
            // seconds.
            self->waitUnlessStopping(60s);
            res.set_content("late", "text/plain");
        });
        s.Get("/trickle", [&self](const httplib::Request&, httplib::Response& res) {
            self->trickle(res, 40ms);
        });
        s.Get("/one-byte-then-silence", [&self](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain",
                                             [&self](size_t offset, httplib::DataSink& sink) {
                                                 // The offset is 0 on the first call, so one byte
                                                 // goes out at once. The next call waits, and
                                                 // returning false then gives up the reply.
                                                 if (offset > 0 && !self->waitUnlessStopping(60s))
                                                     return false;
                                                 return sink.write("x", 1);
                                             });
        });
    });
    self = &server;
    // The second row has an idle limit of 300 ms and a total of 700 ms: it can last 700 ms only if
    // each byte, 40 ms apart, starts the idle time afresh. In the other two rows the limit that
    // must not fire is 10 s.
    const TimeoutCase cases[] = {
        {"a server that never answers hits the total time-out", "/silent", 10s, 400ms, 400ms,
         "not finished within 400 ms"},
        {"a byte every 40 ms keeps the idle time-out away but not the total", "/trickle", 300ms,
         700ms, 700ms, "not finished within 700 ms"},
        {"a server that falls silent hits the idle time-out", "/one-byte-then-silence", 300ms, 10s,
         300ms, "no data for 300 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request = get(server.url(c.path));
        request.idleTimeout = c.idle;
        request.totalTimeout = c.total;
        const auto start = SteadyClock::now();
        const HttpError error = errorOf([&] { client.send(request, token); });
        const auto elapsed = SteadyClock::now() - start;
        EXPECT_EQ(error.kind, Kind::timedOut);
        EXPECT_EQ(error.detail, c.detail);
        // The lower bound catches a limit that fires early. The upper one leaves 5 s for a busy
        // machine, yet at most 5.7 s in all stays below the 10 s of the other limit, so a call
        // ended by the wrong one fails here.
        EXPECT_GE(elapsed, c.fires);
        EXPECT_LT(elapsed, c.fires + 5s);
        EXPECT_EQ(error.description(), "Превышено время ожидания ответа сервера.");
    }
}

TEST_F(HttpClientTest, CancelEndsATransferInProgressAtOnce) {
    LoopbackServer* self = nullptr;
    LoopbackServer server([&self](httplib::Server& s) {
        s.Get("/trickle", [&self](const httplib::Request&, httplib::Response& res) {
            self->trickle(res, 20ms);
        });
    });
    self = &server;
    // send() blocks until the reply ends, so it runs on a thread of its own while this one
    // cancels. The future is declared after the server and so is destroyed first, which waits for
    // that thread.
    auto result = std::async(std::launch::async, [&] {
        return errorOf([&] { client.send(get(server.url("/trickle")), token); });
    });
    // The request must have arrived before the cancel. Otherwise the test might only exercise the
    // check made before sending, which the next test covers.
    ASSERT_TRUE(server.waitForArrivals(1));
    ASSERT_EQ(result.wait_for(100ms), std::future_status::timeout);  // mid-transfer

    // Taken before cancel(), so the measured time covers the call itself as well as the wait for
    // the other thread.
    const auto cancelledAt = SteadyClock::now();
    token.cancel();
    const HttpError error = result.get();
    const auto latency = SteadyClock::now() - cancelledAt;

    EXPECT_EQ(error.kind, Kind::cancelled);
    EXPECT_EQ(error.description(), "Запрос отменён.");
    EXPECT_LT(latency, 100ms);
}

TEST_F(HttpClientTest, ACancelledTokenSendsNothing) {
    LoopbackServer server([](httplib::Server& s) {
        s.Get("/x", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("x", "text/plain");
        });
    });
    token.cancel();
    EXPECT_EQ(errorOf([&] { client.send(get(server.url("/x")), token); }).kind, Kind::cancelled);
    // The error alone could also come from a cancel after connecting; the count shows that the
    // server heard nothing.
    EXPECT_EQ(server.arrivals(), 0);
}

TEST_F(HttpClientTest, UnsafeHeadersAreRefusedBeforeAnythingIsSent) {
    LoopbackServer server([](httplib::Server& s) {
        s.Post("/x", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
    });
    // The values cover a full line break, a bare line feed, a trailing carriage return and a zero
    // byte. The names cover a space, a colon, an empty name and a line break. The explicit length
    // 7 keeps the zero byte in the string, which would otherwise end as the valid "Dra".
    const std::pair<std::string, std::string> unsafe[] = {
        {"Authorization", "Bearer t\r\nX-Injected: 1"},
        {"Authorization", "Bearer t\nX-Injected: 1"},
        {"Authorization", "Bearer t\r"},
        {"X-Title", std::string("Dra\0vik", 7)},
        {"X Title", "Dravik"},
        {"X-Title:", "Dravik"},
        {"", "Dravik"},
        {"X-Title\r\nX-Injected", "1"},
    };
    for (const auto& header : unsafe) {
        // PrintToString escapes control characters, so line breaks and the zero byte stay readable
        // in the trace.
        SCOPED_TRACE(testing::PrintToString(header.first + "=" + header.second));
        // Built anew each round, so that a refusal can come only from this round's header.
        HttpRequest request = post(server.url("/x"), "{}");
        request.headers.push_back(header);
        const HttpError error = errorOf([&] { client.send(request, token); });
        EXPECT_EQ(error.kind, Kind::invalidHeader);
        test::TempDir folder;
        // download() must refuse at the same early point, before it creates the target file.
        EXPECT_EQ(errorOf([&] { client.download(request, folder / "f", {}, token); }).kind,
                  Kind::invalidHeader);
        EXPECT_FALSE(std::filesystem::exists(folder / "f"));
    }
    // The server is up and hears a sound request: none of the refused ones reached it.
    EXPECT_EQ(client.send(post(server.url("/x"), "{}"), token).body, "ok");
    // Eight headers, each tried with send() and download(), make 16 refused calls. Only the sound
    // request may be counted.
    EXPECT_EQ(server.arrivals(), 1);
}

TEST_F(HttpClientTest, RedirectsAreFollowedAndAuthorizationStaysWithItsOrigin) {
    // Declared before origin, whose handler uses it, so it also outlives origin. The two servers
    // listen on different ports, and that alone makes them different origins.
    LoopbackServer elsewhere([](httplib::Server& s) {
        s.Get("/landing", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("elsewhere", "text/plain");
        });
    });
    LoopbackServer origin([&elsewhere](httplib::Server& s) {
        s.Get("/away", [&elsewhere](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(elsewhere.url("/landing"), 302);
        });
        s.Get("/home", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/landing", 301);
        });
        s.Get("/landing", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("home", "text/plain");
        });
    });
    HttpRequest away = get(origin.url("/away"));
    away.headers = {{"Authorization", "Bearer secret"}, {"X-Title", "Dravik"}};
    // The copy carries the same two headers, so the two calls differ only in where the redirect
    // leads.
    HttpRequest home = away;
    home.url = origin.url("/home");

    const HttpResponse fromElsewhere = client.send(away, token);
    const HttpResponse fromHome = client.send(home, token);

    EXPECT_EQ(fromElsewhere.status, 200);
    EXPECT_EQ(fromElsewhere.body, "elsewhere");
    EXPECT_EQ(fromHome.body, "home");
    const auto landed = elsewhere.requests();
    ASSERT_EQ(landed.size(), 1u);
    // The credential is dropped on the way to the other origin, while the ordinary header travels
    // along.
    EXPECT_FALSE(landed[0].hasHeader("Authorization"));
    EXPECT_EQ(landed[0].header("X-Title"), "Dravik");
    const auto atOrigin = origin.requests();
    // The origin hears /away, /home and its own /landing, in that order; the other /landing went
    // elsewhere. Index 2 is therefore the followed request, which keeps its Authorization.
    ASSERT_EQ(atOrigin.size(), 3u);
    EXPECT_EQ(atOrigin[2].path, "/landing");
    EXPECT_EQ(atOrigin[2].header("Authorization"), "Bearer secret");
}

TEST_F(HttpClientTest, RepliesOverTheCapEndWithTooLarge) {
    // One buffer serves both routes, and the handlers only refer to it, so it is declared before
    // the server.
    const std::string fifty(50'000'000, 'z');
    LoopbackServer server([&fifty](httplib::Server& s) {
        s.Get("/sized", [&fifty](const httplib::Request&, httplib::Response& res) {
            res.set_content(fifty, "application/octet-stream");
        });
        s.Get("/chunked", [&fifty](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [&fifty](size_t offset, httplib::DataSink& sink) {
                    // The server calls this again with a growing offset. done() ends the chunked
                    // body; without it the client would wait for more.
                    if (offset >= fifty.size()) {
                        sink.done();
                        return true;
                    }
                    // At most 1048576 bytes go out per call, so the full body would take 48 calls,
                    // the last one with 716928 bytes.
                    return sink.write(fifty.data() + offset,
                                      std::min<size_t>(1 << 20, fifty.size() - offset));
                });
        });
        s.Get("/endless-headers", [](const httplib::Request&, httplib::Response& res) {
            // The headers hold 300000 bytes of values while the body has only 5, so it is the
            // headers that must trip the limit.
            for (int i = 0; i < 300; ++i) {
                res.set_header("X-Pad-" + std::to_string(i), std::string(1000, 'h'));
            }
            res.set_content("small", "text/plain");
        });
        s.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 'b'), "text/plain");
        });
    });
    // No cap is set here, so the default applies. The three paths reach it through an announced
    // length, through bytes counted as they arrive, and through headers.
    for (const char* path : {"/sized", "/chunked", "/endless-headers"}) {
        SCOPED_TRACE(path);
        const HttpError error = errorOf([&] { client.send(get(server.url(path)), token); });
        EXPECT_EQ(error.kind, Kind::tooLarge);
        EXPECT_EQ(error.description(), "Ответ сервера слишком большой.");
    }
    HttpRequest capped = get(server.url("/bytes/1000"));
    // The cap is inclusive: 1000 bytes pass and 1001 do not.
    capped.maxBodySize = 1000;
    EXPECT_EQ(client.send(capped, token).body.size(), 1000u);
    capped.url = server.url("/bytes/1001");
    EXPECT_EQ(errorOf([&] { client.send(capped, token); }).kind, Kind::tooLarge);
}

TEST_F(HttpClientTest, AFailureStatusIsJudgedWhateverTheLengthOfItsBody) {
    // A 401 of 50 MB is still a 401, told apart from a reply that is merely too large.
    const std::string fifty(50'000'000, 'u');
    LoopbackServer server([&fifty](httplib::Server& s) {
        s.Get("/sized", [&fifty](const httplib::Request&, httplib::Response& res) {
            res.status = 401;
            res.set_content(fifty, "text/plain");
        });
        s.Get("/chunked", [&fifty](const httplib::Request&, httplib::Response& res) {
            res.status = 401;
            res.set_chunked_content_provider(
                "text/plain", [&fifty](size_t offset, httplib::DataSink& sink) {
                    if (offset >= fifty.size()) {
                        sink.done();
                        return true;
                    }
                    return sink.write(fifty.data() + offset,
                                      std::min<size_t>(1 << 20, fifty.size() - offset));
                });
        });
    });
    const struct {
        const char* path;
        std::size_t keptBytes;  // an announced length over the cap is refused unread
    } cases[] = {{"/sized", 0}, {"/chunked", 1000}};
    // With a cap of 1000, the announced 50000000 bytes are refused at once and the body stays
    // empty. The chunked reply gives no length, so its first 1000 bytes are kept and the rest is
    // dropped. Neither call may throw.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest request = get(server.url(c.path));
        request.maxBodySize = 1000;
        const HttpResponse response = client.send(request, token);
        EXPECT_EQ(response.status, 401);
        EXPECT_EQ(response.body, std::string(c.keptBytes, 'u'));

        const test::TempDir dir;
        // A failure status is no error for download() either: the file stays, holding the error
        // body. Callers have to check the status before they use the file.
        const HttpResponse downloaded = client.download(request, dir.path() / "reply", {}, token);
        EXPECT_EQ(downloaded.status, 401);
        // file_size() throws when there is no file, so the row with 0 bytes also shows that an
        // empty file was made.
        EXPECT_EQ(std::filesystem::file_size(dir.path() / "reply"), c.keptBytes);
    }
}

TEST_F(HttpClientTest, DownloadWritesAPrivateFileAndReportsProgress) {
    std::string content;
    // Running numbers instead of one repeated letter, so that a lost, doubled or misplaced piece
    // changes the content.
    for (int i = 0; content.size() < 3'000'000; ++i) content += std::to_string(i) + ",";
    LoopbackServer server([&content](httplib::Server& s) {
        s.Get("/models/sized.bin", [&content](const httplib::Request&, httplib::Response& res) {
            res.set_content(content, "application/octet-stream");
        });
        s.Get("/models/unsized.bin", [&content](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [&content](size_t offset, httplib::DataSink& sink) {
                    if (offset >= content.size()) {
                        sink.done();
                        return true;
                    }
                    return sink.write(content.data() + offset,
                                      std::min<size_t>(64 << 10, content.size() - offset));
                });
        });
    });
    struct DownloadCase {
        const char* path;
        bool lengthKnown;
    };
    for (const DownloadCase c :
         {DownloadCase{"/models/sized.bin", true}, DownloadCase{"/models/unsized.bin", false}}) {
        SCOPED_TRACE(c.path);
        test::TempDir folder;
        std::vector<DownloadProgress> reports;
        // The progress handler writes to locals of this test without a lock, which works only if
        // it runs on the thread that called download().
        const std::thread::id caller = std::this_thread::get_id();
        bool onCallerThread = true;
        const HttpResponse response = client.download(
            get(server.url(c.path)), folder / "model.bin",
            [&](const DownloadProgress& p) {
                // Once false the flag stays false, so a single report from another thread is
                // enough to fail.
                onCallerThread = onCallerThread && std::this_thread::get_id() == caller;
                reports.push_back(p);
            },
            token);

        EXPECT_EQ(response.status, 200);
        // The content goes to the file alone and is not held in memory as well.
        EXPECT_TRUE(response.body.empty());
        EXPECT_EQ(readFile(folder / "model.bin"), content);
        // The word struct is needed because a function of the same name hides the type.
        struct stat info {};
        ASSERT_EQ(::stat((folder / "model.bin").c_str(), &info), 0);
        // Only the owner may read or write the downloaded file.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_TRUE(onCallerThread);
        // An ASSERT, because back() on an empty vector is undefined.
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().received, content.size());
        // Each report must bring new bytes, and the last must name the full size. The expected
        // size is the same in all reports when the server announced a length, and absent from all
        // when it did not.
        for (size_t i = 0; i < reports.size(); ++i) {
            if (i > 0) {
                EXPECT_GT(reports[i].received, reports[i - 1].received);
            }
            if (c.lengthKnown) {
                EXPECT_EQ(reports[i].expected, content.size());
            } else {
                EXPECT_FALSE(reports[i].expected);
            }
        }
    }
}

TEST_F(HttpClientTest, AFailedDownloadLeavesNoFileAndAnExistingFileIsNeverOverwritten) {
    LoopbackServer* self = nullptr;
    LoopbackServer server([&self](httplib::Server& s) {
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(5000, 'b'), "application/octet-stream");
        });
        s.Get("/trickle", [&self](const httplib::Request&, httplib::Response& res) {
            self->trickle(res, 10ms);
        });
    });
    self = &server;
    test::TempDir folder;

    HttpRequest capped = get(server.url("/big"));
    // The reply has 5000 bytes, so it passes the cap and the target must be gone afterwards.
    capped.maxBodySize = 4000;
    EXPECT_EQ(errorOf([&] { client.download(capped, folder / "a", {}, token); }).kind,
              Kind::tooLarge);
    EXPECT_FALSE(std::filesystem::exists(folder / "a"));

    // A progress handler that cancels once bytes flow: the transfer stops and the file goes.
    HttpRequest slow = get(server.url("/trickle"));
    EXPECT_EQ(errorOf([&] {
                  client.download(
                      slow, folder / "b", [&](const DownloadProgress&) { token.cancel(); }, token);
              }).kind,
              Kind::cancelled);
    EXPECT_FALSE(std::filesystem::exists(folder / "b"));

    writeFileAtomically(folder / "kept", "precious");
    // The two downloads above have already reached the server, so the last check compares with
    // this number instead of zero.
    const int arrivalsBefore = server.arrivals();
    // Needs a fresh token: the fixture's was cancelled by the handler above and would end the call
    // before the existing file mattered. The unchanged count below shows that the target is
    // checked before anything is sent.
    EXPECT_THROW(client.download(get(server.url("/big")), folder / "kept", {}, CancelToken()),
                 FileError);
    EXPECT_EQ(readFile(folder / "kept"), "precious");
    EXPECT_EQ(server.arrivals(), arrivalsBefore);
}

TEST_F(HttpClientTest, ConnectionsAreReused) {
    LoopbackServer server(
        [](httplib::Server& s) {
            s.Get("/x", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("x", "text/plain");
            });
            s.Post("/x", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("x", "text/plain");
            });
        },
        LoopbackServer::Transport::http, 5s);
    // Gone before the server, so the server need not wait out the idle connection.
    CurlHttpClient local;
    local.send(get(server.url("/x")), token);
    // A POST between two GETs shows that a change of method does not cost the connection.
    local.send(post(server.url("/x"), "{}"), token);
    local.send(get(server.url("/x")), token);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    // A new TCP connection would come from another client port, so equal ports mean that one
    // connection carried all three requests.
    EXPECT_EQ(seen[1].remotePort, seen[0].remotePort);
    EXPECT_EQ(seen[2].remotePort, seen[0].remotePort);
}

TEST_F(HttpClientTest, AHungRequestNeverDelaysAnother) {
    LoopbackServer* self = nullptr;
    LoopbackServer hung([&self](httplib::Server& s) {
        s.Get("/hang", [&self](const httplib::Request&, httplib::Response& res) {
            self->waitUnlessStopping(60s);
            res.set_content("late", "text/plain");
        });
    });
    self = &hung;
    LoopbackServer quick([](httplib::Server& s) {
        s.Get("/health", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
    });
    // A token of its own, so that cancelling the hung request leaves the quick ones alone.
    CancelToken hangToken;
    // Both threads share one client, so this also shows that send() can run twice at the same
    // time.
    auto hanging = std::async(std::launch::async, [&] {
        return errorOf([&] { client.send(get(hung.url("/hang")), hangToken); });
    });
    // Only once the hung request has arrived do the quick ones really run beside it.
    ASSERT_TRUE(hung.waitForArrivals(1));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client.send(get(quick.url("/health")), token).body, "ok");
    // A wait of zero only asks for the state: the first request is still hanging, so the quick
    // replies came while it was under way.
    EXPECT_EQ(hanging.wait_for(0s), std::future_status::timeout);
    hangToken.cancel();
    EXPECT_EQ(hanging.get().kind, Kind::cancelled);
}

// Answers every connection on 127.0.0.1 with `reply` and closes it, whatever was asked.
class RawReplyServer {
public:
    explicit RawReplyServer(std::string reply) : reply_(std::move(reply)) {
        // SOCK_CLOEXEC keeps the descriptor out of any program the process starts.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port is 0 at this point, so bind() lets the system choose a free one and
        // getsockname() writes it back into address. The order is fixed, as each call needs the
        // one before it.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no listening socket";
        }
        port_ = ntohs(address.sin_port);
        // Started last, when the socket is listening and the port is known. Connections are served
        // one after another.
        thread_ = std::thread([this] {
            while (true) {
                const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer < 0) return;  // the listener was shut down
                char request[4096];
                // The request is read though its content is ignored: closing a socket with unread
                // data makes Linux reset the connection, and the client could lose the reply.
                [[maybe_unused]] const auto got = ::recv(peer, request, sizeof request, 0);
                // MSG_NOSIGNAL turns a client that has already gone into an error code instead of
                // a SIGPIPE that would end the test program. An empty reply sends nothing, so the
                // client sees only the close.
                [[maybe_unused]] const auto sent =
                    ::send(peer, reply_.data(), reply_.size(), MSG_NOSIGNAL);
                ::close(peer);
            }
        });
    }
    ~RawReplyServer() {
        ::shutdown(listener_, SHUT_RDWR);
        // The shutdown above makes the blocked accept4() fail, which ends the loop. The descriptor
        // is closed only after the join, so that its number cannot be reused while the thread
        // still waits on it.
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }

private:
    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    // Uses the listener and the reply, so the destructor joins it before any member goes.
    std::thread thread_;
};

TEST_F(HttpClientTest, TransportFailuresHaveTheirKinds) {
    LoopbackServer plain([](httplib::Server& s) {
        s.Get("/x", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("x", "text/plain");
        });
        s.Get("/loop",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
        s.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("ftp://127.0.0.1/x");
        });
    });
    // Announces 100 bytes and sends 10, so the close comes while 90 are still due.
    RawReplyServer dropping("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
    RawReplyServer silent("");
    RawReplyServer garbage("this is not HTTP\r\n\r\n");
    // Serves the same route as the plain server, so only its certificate can make the request
    // fail.
    LoopbackServer selfSigned(
        [](httplib::Server& s) {
            s.Get("/x", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("x", "text/plain");
            });
        },
        LoopbackServer::Transport::httpsSelfSigned);
    struct FailureCase {
        const char* name;
        std::string url;
        Kind kind;
    };
    // The same ftp address gives two kinds. In the request itself it is the caller's bad URL;
    // reached through a redirect it is a bad reply from the server.
    const FailureCase cases[] = {
        {"nothing listens", "http://127.0.0.1:" + std::to_string(closedPort()) + "/x",
         Kind::cannotConnect},
        {"TLS to a plain server", "https://127.0.0.1:" + std::to_string(plain.port()) + "/x",
         Kind::tls},
        {"a certificate nobody signed", selfSigned.url("/x"), Kind::tls},
        {"another scheme", "ftp://127.0.0.1/x", Kind::badUrl},
        {"a file URL", "file:///etc/passwd", Kind::badUrl},
        {"no URL at all", "not a url", Kind::badUrl},
        {"the body breaks off", dropping.url(), Kind::connectionLost},
        {"closed without a reply", silent.url(), Kind::connectionLost},
        {"not an HTTP reply", garbage.url(), Kind::badReply},
        {"a redirect loop", plain.url("/loop"), Kind::badReply},
        {"a redirect to another scheme", plain.url("/to-ftp"), Kind::badReply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request = get(c.url);
        // Bounds each case, so that a missed failure ends as a time-out of the wrong kind instead
        // of a long wait.
        request.idleTimeout = 10s;
        EXPECT_EQ(errorOf([&] { client.send(request, token); }).kind, c.kind);
    }
    // The certificate is rejected during the handshake, before the request and its headers are
    // sent.
    EXPECT_EQ(selfSigned.arrivals(), 0);
}

// What the user reads is Russian for every kind; the transport's English stays in the detail.
TEST(HttpErrorTexts, EveryKindHasItsOwnRussianText) {
    // The rows are written out by hand, so a new kind needs a row here to be covered.
    const std::pair<Kind, const char*> cases[] = {
        {Kind::timedOut, "Превышено время ожидания ответа сервера."},
        {Kind::cannotConnect, "Не удалось подключиться к серверу."},
        {Kind::hostNotFound, "Сервер не найден. Проверь подключение к интернету."},
        {Kind::tls, "Не удалось установить защищённое соединение с сервером."},
        {Kind::cancelled, "Запрос отменён."},
        {Kind::tooLarge, "Ответ сервера слишком большой."},
        {Kind::invalidHeader, "Недопустимый заголовок запроса."},
        {Kind::badUrl, "Недопустимый адрес запроса."},
        {Kind::connectionLost, "Соединение с сервером оборвалось."},
        {Kind::badReply, "Сервер прислал ответ, который не удалось разобрать."},
        {Kind::other, "Ошибка сети."},
    };
    for (const auto& [kind, text] : cases) {
        // All rows share one English detail, so the text can depend on the kind alone and must not
        // let the detail through.
        const HttpError error(kind, "transfer closed with 97 bytes remaining to read");
        EXPECT_EQ(error.description(), text);
    }
}

TEST(HttpClientInPlatform, TheFakePlatformCarriesTheRealClient) {
    // Has to exist before httpClient() is called below, since that function must return this
    // object's client.
    FakePlatform fake;
    LoopbackServer server([](httplib::Server& s) {
        s.Get("/api/health", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
    });
    EXPECT_EQ(&httpClient(), &fake.httpClient());
    // The reply comes over a real loopback connection, so code tested on the fake platform still
    // does real HTTP.
    EXPECT_EQ(httpClient().send(get(server.url("/api/health")), CancelToken()).body, "ok");
}

}  // namespace
}  // namespace drav::platform
