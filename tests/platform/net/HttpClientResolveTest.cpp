#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>

#include "platform/net/CurlHttpClient.h"

// A name lookup that hangs until the test lets it go, as one does when the name server never
// answers. This binary's getaddrinfo stands in front of the C library's, which curl's resolver
// thread calls; every other name goes straight through.
namespace {

constexpr const char* hangingHost = "hangs-in-dns.test";

struct HangingLookup {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;  // lookups that began in this round
    int round = 0;    // each test lets the lookups of its own round go
};

HangingLookup& hangingLookup() {
    static auto* lookup = new HangingLookup;  // resolver threads may outlive the tests
    return *lookup;
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node && std::strcmp(node, hangingHost) == 0) {
        auto& lookup = hangingLookup();
        std::unique_lock lock(lookup.mutex);
        const int round = lookup.round;
        ++lookup.started;
        lookup.changed.notify_all();
        lookup.changed.wait(lock, [&] { return lookup.round != round; });
        return EAI_NONAME;
    }
    return real(node, service, hints, result);
}

namespace drav::platform {
namespace {

using namespace std::chrono_literals;

class HttpClientResolveTest : public testing::Test {
protected:
    void TearDown() override { releaseLookups(); }

    static void releaseLookups() {
        auto& lookup = hangingLookup();
        {
            std::lock_guard lock(lookup.mutex);
            ++lookup.round;
            lookup.started = 0;
        }
        lookup.changed.notify_all();
    }

    static bool lookupStarted() {
        auto& lookup = hangingLookup();
        std::unique_lock lock(lookup.mutex);
        return lookup.changed.wait_for(lock, 5s, [&] { return lookup.started > 0; });
    }

    CurlHttpClient client;
};

TEST_F(HttpClientResolveTest, CancelDuringAHangingNameLookupReturnsAtOnce) {
    CancelToken token;
    HttpRequest request;
    request.url = std::string("http://") + hangingHost + "/x";
    auto result = std::async(std::launch::async, [&] {
        try {
            client.send(request, token);
        } catch (const HttpError& error) {
            return error.kind;
        }
        return HttpError::Kind::other;
    });
    ASSERT_TRUE(lookupStarted());

    token.cancel();
    // Without the fix the client waits for the lookup, which never ends until TearDown.
    const bool returned = result.wait_for(2s) == std::future_status::ready;
    releaseLookups();
    EXPECT_TRUE(returned) << "the cancel waited for the name lookup";
    EXPECT_EQ(result.get(), HttpError::Kind::cancelled);
}

TEST_F(HttpClientResolveTest, TimeOutsEndRequestsStuckInANameLookup) {
    HttpRequest request;
    request.url = std::string("http://") + hangingHost + "/x";
    request.idleTimeout = 200ms;
    auto result = std::async(std::launch::async, [&] {
        try {
            client.send(request, CancelToken());
        } catch (const HttpError& error) {
            return error.kind;
        }
        return HttpError::Kind::other;
    });
    ASSERT_TRUE(lookupStarted());

    const bool returned = result.wait_for(3s) == std::future_status::ready;
    releaseLookups();
    EXPECT_TRUE(returned) << "the time-out waited for the name lookup";
    EXPECT_EQ(result.get(), HttpError::Kind::timedOut);
}

}  // namespace
}  // namespace drav::platform
