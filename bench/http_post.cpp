#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/net/CurlHttpClient.h"
#include "platform/Files.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

namespace {

using drav::platform::CancelToken;
using drav::platform::CurlHttpClient;
using drav::platform::HttpRequest;
using drav::test::LoopbackServer;

// A chat request of the size a short dictation makes: 110 KB, mostly Base64 audio.
std::string chatBody() {
    const std::string head =
        R"({"model":"google\/gemini-2.5-flash","messages":[{"role":"user","content":[)"
        R"({"type":"input_audio","input_audio":{"format":"mp3","data":")";
    const std::string tail = R"("}}]}],"temperature":0.2,"usage":{"include":true}})";
    std::string audio;
    while (head.size() + audio.size() + tail.size() < 110 * 1024) audio += "QUJDRA==";
    return head + audio + tail;
}

// A server that answers every POST at once.
std::unique_ptr<LoopbackServer> answeringServer() {
    return std::make_unique<LoopbackServer>(
        [](httplib::Server& s) {
            s.Post("/api/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
                res.set_content(R"({"choices":[{"message":{"content":"ok"}}]})",
                                "application/json");
            });
        },
        LoopbackServer::Transport::http, std::chrono::seconds(5));
}

HttpRequest chatRequest(const LoopbackServer& server, const std::string& body) {
    HttpRequest request;
    request.method = HttpRequest::Method::post;
    request.url = server.url("/api/v1/chat/completions");
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-bench"}};
    request.body = body;
    return request;
}

// Our client as the program uses it: one client, its connection kept between requests.
void BM_OurClientPost110k(benchmark::State& state) {
    const std::string body = chatBody();
    auto server = answeringServer();
    {
        CurlHttpClient client;
        const HttpRequest request = chatRequest(*server, body);
        CancelToken token;
        for (auto _ : state) {
            auto response = client.send(request, token);
            if (response.status != 200) state.SkipWithError("status not 200");
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_OurClientPost110k)->Unit(benchmark::kMicrosecond);

// A new client for every request: a new connection and a new transfer thread each time, the
// closest to what the command line does.
void BM_OurClientPost110kNewConnection(benchmark::State& state) {
    const std::string body = chatBody();
    auto server = answeringServer();
    const HttpRequest request = chatRequest(*server, body);
    CancelToken token;
    for (auto _ : state) {
        CurlHttpClient client;
        auto response = client.send(request, token);
        if (response.status != 200) state.SkipWithError("status not 200");
    }
}
BENCHMARK(BM_OurClientPost110kNewConnection)->Unit(benchmark::kMicrosecond);

// The same request from the curl command line; the time is its own transfer time
// (-w %{time_total}), so starting the process is not counted against it.
void BM_CurlCommandLinePost110k(benchmark::State& state) {
    const std::string body = chatBody();
    auto server = answeringServer();
    drav::test::TempDir folder;
    drav::platform::writeFileAtomically(folder / "body.json", body);
    const std::string command =
        "curl -s -o /dev/null -w '%{http_code} %{time_total}' -X POST"
        " -H 'Content-Type: application/json' -H 'Authorization: Bearer sk-bench' -H 'Expect:'"
        " --data-binary @'" +
        (folder / "body.json").string() + "' '" + server->url("/api/v1/chat/completions") + "'";
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) {
            state.SkipWithError("cannot run curl");
            break;
        }
        int status = 0;
        double seconds = 0;
        const int read = std::fscanf(pipe, "%d %lf", &status, &seconds);
        ::pclose(pipe);
        if (read != 2 || status != 200) {
            state.SkipWithError("curl failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_CurlCommandLinePost110k)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
