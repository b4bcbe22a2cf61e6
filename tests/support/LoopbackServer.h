#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace drav::test {

// A real HTTP server on 127.0.0.1 with a port of its own, serving the routes given to the
// constructor from background threads until destroyed. It records what clients sent, so tests
// assert on the bytes a server received. Handlers that hang or pace their reply use
// waitUnlessStopping, so destruction never waits for them.
class LoopbackServer {
public:
    enum class Transport { http, httpsSelfSigned };

    struct Request {
        std::string method;
        std::string path;
        std::string body;
        httplib::Headers headers;  // names compare without regard to case
        int remotePort = 0;        // the client's port: equal ports mean a reused connection

        bool hasHeader(const std::string& name) const { return headers.count(name) > 0; }
        // The first value of the header, "" when absent.
        std::string header(const std::string& name) const;
    };

    using Routes = std::function<void(httplib::Server&)>;

    // `keepAlive` is how long an idle connection stays open for the next request. The default
    // closes it after its one reply, so destroying the server never waits for a client that
    // keeps it.
    explicit LoopbackServer(const Routes& routes, Transport transport = Transport::http,
                            std::chrono::seconds keepAlive = std::chrono::seconds(0));
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (https for the TLS server).
    std::string origin() const;
    std::string url(std::string_view path) const { return origin() + std::string(path); }

    // Requests the server answered, with their bodies, in order; recorded before the reply goes
    // out, so a client holding its reply finds its request here.
    std::vector<Request> requests() const;
    // How many requests reached the server, their handlers finished or not.
    int arrivals() const;
    // Waits until at least `count` requests arrived; false when that took longer than `timeout`.
    bool waitForArrivals(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sleeps for `duration` in a handler; returns false at once when the server is stopping.
    bool waitUnlessStopping(std::chrono::milliseconds duration);
    // Makes `response` a body of one byte every `pause`, never ending until the client goes.
    void trickle(httplib::Response& response, std::chrono::milliseconds pause);

private:
    std::unique_ptr<httplib::Server> server_;
    Transport transport_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Request> requests_;
    int arrivals_ = 0;
    bool stopping_ = false;
};

// A port on 127.0.0.1 that nothing listens on.
int closedPort();

}  // namespace drav::test
