#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>

#include "platform/CurlHttpClient.h"

// A name lookup that hangs until the test lets it go, as one does when the name server never
// answers. This binary's getaddrinfo stands in front of the C library's, which curl's resolver
// thread calls; every other name goes straight through.
namespace {

constexpr const char* hangingHost = "hangs-in-dns.test";

struct HangingLookup {
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    bool released = false;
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
        ++lookup.waiting;
        lookup.changed.notify_all();
        lookup.changed.wait(lock, [&] { return lookup.released; });
        return EAI_NONAME;
    }
    return real(node, service, hints, result);
}

namespace drav::platform {
namespace {

using namespace std::chrono_literals;

class HttpClientResolveTest : public testing::Test {
protected:
    void TearDown() override {
        auto& lookup = hangingLookup();
        {
            std::lock_guard lock(lookup.mutex);
            lookup.released = true;
        }
        lookup.changed.notify_all();
    }

    static bool lookupStarted() {
        auto& lookup = hangingLookup();
        std::unique_lock lock(lookup.mutex);
        return lookup.changed.wait_for(lock, 5s, [&] { return lookup.waiting > 0; });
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
    TearDown();
    EXPECT_TRUE(returned) << "the cancel waited for the name lookup";
    EXPECT_EQ(result.get(), HttpError::Kind::cancelled);
}

}  // namespace
}  // namespace drav::platform
