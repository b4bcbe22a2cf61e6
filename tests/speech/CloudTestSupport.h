#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "base/Json.h"
#include "platform/UserDefaults.h"
#include "platform/fake/FakePlatform.h"
#include "speech/BackendSelector.h"
#include "speech/OpenRouterService.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace drav::test {

// A loopback server whose replies the test scripts per path: reply() sets the answer to every
// request, thenReply() queues one more (the last one queued answers every further request). A
// path with no script gets 404. It also keeps each request's
// full target, query included.
class ScriptedServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        bool hang = false;                  // never answers (until the server stops)
        std::function<void()> beforeReply;  // runs in the handler, e.g. to move a fake clock
    };

    ScriptedServer()
        : server([this](httplib::Server& routes) {
              auto handler = [this](const httplib::Request& request, httplib::Response& response) {
                  answer(request, response);
              };
              routes.Get(".*", handler);
              routes.Post(".*", handler);
          }) {}

    void reply(const std::string& path, Reply reply) {
        std::lock_guard lock(mutex_);
        scripts_[path] = {std::move(reply)};
    }
    void reply(const std::string& path, int status, std::string body) {
        reply(path, Reply{status, std::move(body), false, {}});
    }
    void thenReply(const std::string& path, int status, std::string body) {
        std::lock_guard lock(mutex_);
        scripts_[path].push_back(Reply{status, std::move(body), false, {}});
    }

    std::vector<std::string> targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }
    // The requests that reached `path`.
    std::vector<LoopbackServer::Request> requestsTo(const std::string& path) const {
        std::vector<LoopbackServer::Request> found;
        for (auto& request : server.requests()) {
            if (request.path == path) found.push_back(request);
        }
        return found;
    }
    std::string origin() const { return server.origin(); }

private:
    // Declared before the server: it stops (and joins its handlers) before they go.
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<Reply>> scripts_;
    std::vector<std::string> targets_;

public:
    LoopbackServer server;

private:
    void answer(const httplib::Request& request, httplib::Response& response) {
        Reply reply{404, "no script", false, {}};
        {
            std::lock_guard lock(mutex_);
            targets_.push_back(request.target);
            auto found = scripts_.find(request.path);
            if (found != scripts_.end() && !found->second.empty()) {
                reply = found->second.front();
                if (found->second.size() > 1) found->second.pop_front();
            }
        }
        if (reply.hang) {
            server.waitUnlessStopping(std::chrono::seconds(30));
            return;
        }
        if (reply.beforeReply) reply.beforeReply();
        response.status = reply.status;
        response.set_content(reply.body, "application/json");
    }
};

inline const std::string directPath = "/api/v1/chat/completions";
inline const std::string proxyPath = "/api/openrouter/v1/chat/completions";
inline const std::string recommendPath = "/api/router/recommend";
inline const std::string healthPath = "/api/health";

// A chat reply with the given content and, when not empty, the usage object as JSON text.
inline std::string chatReply(const std::string& content, const std::string& usage = "") {
    platform::json::Value reply = {{"id", "gen-1"},
                                   {"choices", {{{"message", {{"content", content}}}}}}};
    std::string text = platform::json::encode(reply);
    if (!usage.empty()) text = text.substr(0, text.size() - 1) + ",\"usage\":" + usage + "}";
    return text;
}

// A test platform with one server playing OpenRouter and our speech host, and a second one as
// our web host: the two differ only by port.
class CloudTest : public testing::Test {
protected:
    platform::FakePlatform platform;
    ScriptedServer speech;
    ScriptedServer web;
    ScopedEnvironment speechHost{"DRAV_SPEECH_HOST", speech.origin()};
    ScopedEnvironment openRouterHost{"DRAV_OPENROUTER_HOST", speech.origin()};
    ScopedEnvironment webHost{"DRAV_WEB_HOST", web.origin()};
    TempDir folder;

    std::shared_ptr<OpenRouterService> direct(std::string key = "sk-or-test") {
        return std::make_shared<OpenRouterService>(OpenRouterService::Mode::direct(std::move(key)),
                                                   platform.platform().httpClient);
    }
    std::shared_ptr<OpenRouterService> proxy(std::string token = "account-token") {
        return std::make_shared<OpenRouterService>(OpenRouterService::Mode::proxy(std::move(token)),
                                                   platform.platform().httpClient);
    }

    // Stores a choice measured `age` seconds ago and makes the selector load it.
    void storeChoice(const std::string& endpoint, double age = 0) {
        const auto measuredAt = platform.clock().now() -
                                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                    std::chrono::duration<double>(age));
        storeRecord({{"endpoint", endpoint},
                     {"measuredAt", platform::json::referenceSeconds(measuredAt)},
                     {"mainLatencyMs", 50},
                     {"sttLatencyMs", 10}});
    }
    void storeRecord(const platform::json::Value& record) {
        const std::string text = platform::json::encode(record);
        platform.userDefaults().setData("backend_selector_choice_v1",
                                        platform::UserDefaults::Data(text.begin(), text.end()));
        BackendSelector::resetShared();
    }

    // A recording whose Base64 holds slashes ("////" for the three 0xFF bytes).
    std::filesystem::path recording(const std::string& bytes = "\xff\xff\xff") {
        const auto path = folder / "tessik-test.m4a";
        platform::writeFileAtomically(path, bytes);
        return path;
    }
};

// The error a call ends with; fails the test when it returns instead.
template <class Error, class Call>
Error errorOf(Call call) {
    try {
        call();
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
        throw;
    }
    ADD_FAILURE() << "the call returned";
    throw std::runtime_error("no error");
}

}  // namespace drav::test
