#include "tests/support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace drav::test {
namespace {

// A certificate for 127.0.0.1 that nobody signed: a client that verifies must refuse it.
std::unique_ptr<httplib::Server> makeSelfSignedServer() {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* certificate = X509_new();
    if (!key || !certificate) throw std::runtime_error("cannot make a test certificate");
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    auto server = std::make_unique<httplib::SSLServer>(certificate, key);
    X509_free(certificate);
    EVP_PKEY_free(key);
    if (!server->is_valid()) throw std::runtime_error("cannot start the TLS test server");
    return server;
}

LoopbackServer::Request recorded(const httplib::Request& request) {
    return {request.method, request.path, request.body, request.headers, request.remote_port};
}

}  // namespace

std::string LoopbackServer::Request::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

LoopbackServer::LoopbackServer(const Routes& routes, Transport transport,
                               std::chrono::seconds keepAlive)
    : server_(transport == Transport::http ? std::make_unique<httplib::Server>()
                                           : makeSelfSignedServer()),
      transport_(transport) {
    if (keepAlive.count() > 0) {
        server_->set_keep_alive_timeout(keepAlive.count());
    } else {
        // One request per connection. The wait still covers the first request: the server polls
        // for it with this time-out, and at 0 a request that arrives late under load (more than
        // about 10 ms after the connect) would meet a closed connection.
        server_->set_keep_alive_max_count(1);
        server_->set_keep_alive_timeout(5);
    }
    // As real servers do: without it a reply written in two pieces waits for the client's
    // delayed acknowledgement on a reused connection (tens of milliseconds).
    server_->set_tcp_nodelay(true);
    server_->set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
        {
            std::lock_guard lock(mutex_);
            ++arrivals_;
        }
        changed_.notify_all();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Recorded before the reply goes out, so a client that has its reply sees its request here.
    server_->set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(mutex_);
        requests_.push_back(recorded(request));
    });
    routes(*server_);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing to a server that is not running yet, so wait for it to run.
    while (!server_->is_running()) std::this_thread::yield();
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    server_->stop();
    thread_.join();
}

std::string LoopbackServer::origin() const {
    return std::string(transport_ == Transport::http ? "http" : "https") +
           "://127.0.0.1:" + std::to_string(port_);
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int LoopbackServer::arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
}

bool LoopbackServer::waitForArrivals(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return arrivals_ >= count; });
}

bool LoopbackServer::waitUnlessStopping(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [&] { return stopping_; });
}

void LoopbackServer::trickle(httplib::Response& response, std::chrono::milliseconds pause) {
    response.set_chunked_content_provider("text/plain",
                                          [this, pause](size_t, httplib::DataSink& sink) {
                                              if (!waitUnlessStopping(pause)) return false;
                                              return sink.write("x", 1);
                                          });
}

int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace drav::test
