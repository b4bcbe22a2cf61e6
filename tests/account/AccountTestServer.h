#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Json.h"
#include "tests/support/Eventually.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnvironment.h"

namespace drav::test {

// A stand-in for the maker's web host on 127.0.0.1, installed as DRAV_WEB_HOST for its
// lifetime: the account API and the analytics endpoint. Replies are set per path, and for
// "/api/me" per Authorization header; a held reply waits until released. Every request is
// recorded with its raw target (path and query) before the reply goes out.
class AccountTestServer {
public:
    struct Reply {
        int status = 200;
        std::string body = "{}";
        std::string contentType = "application/json";
    };
    struct Received {
        std::string method;
        std::string target;          // as sent, query included, not decoded
        std::string phoneParameter;  // the decoded "phone" query item, as a server reads it
        std::string body;
        std::optional<std::string> authorization;
        std::optional<std::string> contentType;
    };

    AccountTestServer();
    ~AccountTestServer();

    // The reply of any path; "/api/me" looks at meReply first.
    void setReply(const std::string& path, Reply reply);
    // The reply of "/api/me" for a request whose Authorization is that value (nullopt: none).
    void setMeReply(const std::optional<std::string>& authorization, Reply reply);
    // Requests of "/api/me" with that Authorization wait until release().
    void hold(const std::string& authorization);
    void release(const std::string& authorization);

    std::vector<Received> received(const std::string& path) const;
    // Waits (real time, at most `timeout`) until `count` requests of the path were answered.
    bool waitForRequests(const std::string& path, std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The analytics events received so far, as sent, oldest first.
    std::vector<platform::json::Value> events() const;
    // Waits (real time) for the first event of that name and returns it; null when none came.
    platform::json::Value waitForEvent(const std::string& name, std::chrono::milliseconds timeout =
                                                                    std::chrono::seconds(10)) const;
    // The names of the events received so far, in arrival order.
    std::vector<std::string> eventNames() const;
    int arrivals() const { return server_.arrivals(); }
    std::string origin() const { return server_.origin(); }

    static constexpr const char* userJson =
        R"({"id":7,"phone":"+79991234567","balance_tokens":12.5,"created_at":1700000000})";
    static std::string meJson(const std::string& userJson);

private:
    void handle(const httplib::Request& request, httplib::Response& response);

    mutable std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::map<std::optional<std::string>, Reply> meReplies_;
    std::set<std::string> held_;
    std::map<std::string, std::vector<Received>> received_;
    LoopbackServer server_;
    ScopedEnvironment environment_;
};

}  // namespace drav::test
