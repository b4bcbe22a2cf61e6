/*
 * Answers each GET and POST from tables the tests fill in and records what came in. Server threads
 * run handle() while the test thread sets replies, holds or releases tokens and reads the record,
 * so one mutex guards all the tables. The waiting methods poll copies of the record, so no lock is
 * kept between two looks.
 */
#include "tests/account/AccountTestServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace drav::test {
namespace {

// Keeps a missing header apart from an empty one, which get_header_value() alone would both return
// as "".
std::optional<std::string> headerOf(const httplib::Request& request, const char* name) {
    if (!request.has_header(name)) return std::nullopt;
    return request.get_header_value(name);
}

}  // namespace

// The handler uses the mutex and the tables, which are declared before server_ and so exist before
// the first request and outlast the last one. environment_ comes after server_ because it needs
// the origin.
AccountTestServer::AccountTestServer()
    : server_([this](httplib::Server& s) {
          const auto handler = [this](const httplib::Request& request,
                                      httplib::Response& response) { handle(request, response); };
          s.Get(".*", handler);
          s.Post(".*", handler);
      }),
      environment_("DRAV_WEB_HOST", server_.origin()) {}

AccountTestServer::~AccountTestServer() = default;

std::string AccountTestServer::meJson(const std::string& user) {
    return R"({"user":)" + user + "}";
}

void AccountTestServer::setReply(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
}

void AccountTestServer::setMeReply(const std::optional<std::string>& authorization, Reply reply) {
    std::lock_guard lock(mutex_);
    meReplies_[authorization] = std::move(reply);
}

void AccountTestServer::hold(const std::string& authorization) {
    std::lock_guard lock(mutex_);
    held_.insert(authorization);
}

void AccountTestServer::release(const std::string& authorization) {
    std::lock_guard lock(mutex_);
    held_.erase(authorization);
}

void AccountTestServer::handle(const httplib::Request& request, httplib::Response& response) {
    const auto authorization = headerOf(request, "Authorization");
    const bool isMe = request.path == "/api/me";
    // Takes the lock anew on each turn and gives it up before the wait; holding it would keep
    // release() from ever getting in. When the server stops, a held request returns without being
    // recorded.
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (!isMe || !authorization || !held_.count(*authorization)) break;
        }
        if (!server_.waitUnlessStopping(std::chrono::milliseconds(5))) return;
    }
    std::lock_guard lock(mutex_);
    Reply reply;
    // The order is the reply for this Authorization, then the one for the path, then a default
    // Reply: 200 with "{}". A request without the header looks up nullopt, a key like the others.
    if (const auto me = meReplies_.find(authorization); isMe && me != meReplies_.end()) {
        reply = me->second;
    } else if (const auto found = replies_.find(request.path); found != replies_.end()) {
        reply = found->second;
    }
    // Recorded under the lock before the response is handed back, so a client that has its answer
    // can count on finding its request in received().
    received_[request.path].push_back({request.method, request.target,
                                       request.get_param_value("phone"), request.body,
                                       authorization, headerOf(request, "Content-Type")});
    response.status = reply.status;
    response.set_content(reply.body, reply.contentType.c_str());
}

// Returns a copy, so the caller can go through it while further requests arrive.
std::vector<AccountTestServer::Received> AccountTestServer::received(
    const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto found = received_.find(path);
    return found == received_.end() ? std::vector<Received>{} : found->second;
}

bool AccountTestServer::waitForRequests(const std::string& path, std::size_t count,
                                        std::chrono::milliseconds timeout) const {
    return eventually([&] { return received(path).size() >= count; }, timeout);
}

std::vector<platform::json::Value> AccountTestServer::events() const {
    std::vector<platform::json::Value> events;
    for (const auto& request : received("/api/analytics/event"))
        events.push_back(platform::json::parse(request.body));
    return events;
}

platform::json::Value AccountTestServer::waitForEvent(const std::string& name,
                                                      std::chrono::milliseconds timeout) const {
    // Stays null if the time runs out, as the result of eventually() isn't passed on. Callers tell
    // the cases apart by the value alone.
    platform::json::Value found;
    eventually(
        [&] {
            for (const auto& event : events())
                if (event.value("event", "") == name) {
                    found = event;
                    return true;
                }
            return false;
        },
        timeout);
    return found;
}

std::vector<std::string> AccountTestServer::eventNames() const {
    std::vector<std::string> names;
    for (const auto& event : events()) names.push_back(event.value("event", ""));
    return names;
}

}  // namespace drav::test
