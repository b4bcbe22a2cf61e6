/*
 * Checks how origins are parsed, compared and printed, and how environment variables replace the
 * default service endpoints. The origin tests are tables of plain strings. The endpoint tests hold
 * scoped environment overrides while Endpoints::fromEnvironment reads them, and each override is
 * undone at the end of its test so that later tests see the earlier environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/Endpoints.h"
#include "base/Log.h"
#include "platform/Origin.h"
#include "platform/fake/FakePlatform.h"

namespace drav::platform {
namespace {

// Sets an environment variable for a scope and restores what was there.
class ScopedEnvironment {
public:
    // Keeps the name pointer without copying the text, so the name must outlive this object; the
    // tests pass string literals.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        // The old value is copied before setenv runs, because setenv may invalidate the pointer
        // that getenv returned.
        if (const char* old = std::getenv(name)) previous_ = old;
        ::setenv(name, value, 1);
    }
    // A variable that did not exist before is removed, not left behind as an empty one.
    ~ScopedEnvironment() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    // Empty optional means the variable was not set, which differs from set to an empty string.
    std::optional<std::string> previous_;
};

TEST(Origin, SameOriginComparesSchemeHostAndPort) {
    struct OriginCase {
        const char* first;
        const char* second;
        bool same;
    };
    // Scheme and host ignore case, and a missing port equals the scheme's default, 443 for https
    // and 80 for http. Text before an @ is user information, not the host. Strings that are no
    // http(s) origin do not even match themselves.
    const OriginCase cases[] = {
        {"https://example.com", "https://example.com/api/me", true},
        {"https://Example.COM", "https://example.com:443/x?y=1#z", true},
        {"http://127.0.0.1", "http://127.0.0.1:80/", true},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b", true},
        {"HTTPS://example.com", "https://example.com", true},
        {"http://example.com", "https://example.com", false},
        {"https://example.com", "https://example.com:8443", false},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8081", false},
        {"https://example.com", "https://example.com.evil.org", false},
        {"https://example.com", "https://evil.org/https://example.com", false},
        {"https://example.com@evil.org", "https://example.com", false},
        {"https://api.example.com", "https://example.com", false},
        {"ftp://example.com", "ftp://example.com", false},
        {"example.com", "example.com", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " vs " + c.second);
        EXPECT_EQ(sameOrigin(c.first, c.second), c.same);
        // The comparison must give the same answer with its arguments swapped.
        EXPECT_EQ(sameOrigin(c.second, c.first), c.same);
    }
}

TEST(Origin, TextLeavesOutTheDefaultPortAndUrlAppendsThePath) {
    EXPECT_EQ(Origin::of("HTTPS://Example.com:443/x")->text(), "https://example.com");
    EXPECT_EQ(Origin::of("http://example.com:80")->text(), "http://example.com");
    EXPECT_EQ(Origin::of("http://127.0.0.1:8080/x")->text(), "http://127.0.0.1:8080");
    // Port 80 is the default for http only, so it stays in the text of an https origin.
    EXPECT_EQ(Origin::of("https://example.com:80")->text(), "https://example.com:80");
    EXPECT_EQ(Origin::of("https://example.com")->port(), 443);
    // The brackets stay, since they separate the colons of an IPv6 address from the one before the
    // port.
    EXPECT_EQ(Origin::of("http://[::1]:9000/x")->text(), "http://[::1]:9000");
    // The trailing slash of the source must not lead to a double slash before the path.
    EXPECT_EQ(Origin::of("https://example.com/")->url("/api/health"),
              "https://example.com/api/health");
}

TEST(Origin, ParseTakesOnlyABareOrigin) {
    for (const char* good : {"https://example.com", "https://example.com/", "http://127.0.0.1:9"}) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(Origin::parse(good));
    }
    // Unlike Origin::of, which drops the path above, parse refuses anything beyond a single
    // trailing slash, including a query, a fragment or user information.
    for (const char* bad :
         {"https://example.com/api", "https://example.com?x=1", "https://example.com#x",
          "https://user@example.com", "ftp://example.com", "example.com", "http://",
          "https://exa mple.com"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Origin::parse(bad));
    }
}

TEST(Endpoints, DefaultsAreHttpsOriginsAndTheEnvironmentReplacesThem) {
    const Endpoints defaults = Endpoints::defaults();
    for (const Origin* origin :
         {&defaults.web, &defaults.speech, &defaults.openRouter, &defaults.yandexOAuth}) {
        EXPECT_EQ(origin->scheme(), "https");
    }
    EXPECT_EQ(defaults.openRouter.text(), "https://openrouter.ai");
    EXPECT_NE(defaults.web, defaults.speech);

    // Each override has its own port, so a variable wired to the wrong endpoint shows up in the
    // checks below.
    ScopedEnvironment web("DRAV_WEB_HOST", "http://127.0.0.1:8001");
    // The trailing slash is deliberate: the override is accepted and the URL built from it still
    // has one slash before `api`.
    ScopedEnvironment speech("DRAV_SPEECH_HOST", "http://127.0.0.1:8002/");
    ScopedEnvironment openRouter("DRAV_OPENROUTER_HOST", "http://127.0.0.1:8003");
    ScopedEnvironment yandex("DRAV_YANDEX_OAUTH_HOST", "http://127.0.0.1:8004");
    const Endpoints local = Endpoints::fromEnvironment();
    EXPECT_EQ(local.yandexOAuth.url("/authorize"), "http://127.0.0.1:8004/authorize");
    EXPECT_EQ(local.web.text(), "http://127.0.0.1:8001");
    EXPECT_EQ(local.speech.url("/api/health"), "http://127.0.0.1:8002/api/health");
    EXPECT_EQ(local.openRouter.url("/api/v1/chat/completions"),
              "http://127.0.0.1:8003/api/v1/chat/completions");
}

TEST(Endpoints, AnOverrideThatIsNoOriginKeepsTheDefaultAndSaysSo) {
    // Has to exist before fromEnvironment runs, so that its log catches the complaint.
    FakePlatform fake;
    // The path makes this no bare origin, so the whole value is ignored; it is not cut down to its
    // host and port.
    ScopedEnvironment web("DRAV_WEB_HOST", "http://127.0.0.1:8001/api");
    const Endpoints endpoints = Endpoints::fromEnvironment();
    EXPECT_EQ(endpoints.web, Endpoints::defaults().web);
    EXPECT_TRUE(fake.log().contains(
        Log::Level::error,
        "Endpoints: ignoring DRAV_WEB_HOST=http://127.0.0.1:8001/api: not an http(s) origin"));
}

}  // namespace
}  // namespace drav::platform
