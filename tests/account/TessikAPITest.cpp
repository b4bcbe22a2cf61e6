/*
 * Drives the account API client against a test server: each test sets the reply for a path, makes
 * the call, then reads back the request the server recorded. Both directions are covered, the
 * exact headers, target and body that go out and the decoded reply or error that comes back.
 * Failures fall into three groups that callers must tell apart: APIError for bad statuses and
 * undecodable replies, HttpError for transport trouble, and JsonError from the activation check.
 * The stored device id is the one preference set here, and it changes the bodies of two of the
 * calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "account/TessikAPI.h"
#include "base/Text.h"
#include "platform/fake/FakePlatform.h"
#include "tests/account/AccountTestServer.h"

namespace drav {
namespace {

using platform::CancelToken;
using platform::HttpError;
using Kind = TessikAPI::APIError::Kind;
using test::AccountTestServer;

// The APIError a call ends with; fails the test when it ends otherwise.
template <class Call>
std::optional<TessikAPI::APIError> apiErrorOf(Call call) {
    try {
        call();
    } catch (const TessikAPI::APIError& error) {
        return error;
    } catch (const std::exception& error) {
        // ADD_FAILURE marks the test as failed but lets it run on, so callers must check the
        // returned optional before they read it.
        ADD_FAILURE() << "another error: " << error.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "the call returned a reply";
    return std::nullopt;
}

// gtest builds a new fixture for each TEST_F, so every test gets its own platform, server and
// cancel token. They are built in the order declared and destroyed in reverse.
class TessikAPITest : public testing::Test {
protected:
    platform::FakePlatform platform;
    AccountTestServer server;
    CancelToken cancel;
};

TEST_F(TessikAPITest, MeRequestCarriesTheBearerTokenOnlyWhenOneIsGiven) {
    server.setReply("/api/me", {200, AccountTestServer::meJson(AccountTestServer::userJson)});
    struct Case {
        std::optional<std::string> token;
        std::optional<std::string> authorization;
    };
    // An absent token and an empty one differ: nullopt sends no Authorization header at all, while
    // "" still sends the header with nothing after the scheme.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", "Bearer"},  // the server trims the space of "Bearer " (checked below)
        {"tok-123", "Bearer tok-123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token.value_or("(none)"));
        const auto reply = TessikAPI::get<TessikAPI::MeResponse>("/api/me", c.token, cancel);
        EXPECT_EQ(reply.user, (TessikAPI::UserDTO{7, "+79991234567", 12.5, 1700000000}));
        // The server keeps the requests of earlier rounds, so back() picks the one this round has
        // just made.
        const auto received = server.received("/api/me").back();
        EXPECT_EQ(received.method, "GET");
        EXPECT_EQ(received.target, "/api/me");
        EXPECT_EQ(received.authorization, c.authorization);
        EXPECT_EQ(received.contentType, std::nullopt);
        EXPECT_EQ(received.body, "");
    }
    // The request is inspected before it is sent, because the trailing space is gone by the time
    // the server reports the header. Comparing the whole header list also shows that a GET gets no
    // other header here.
    const auto request = TessikAPI::makeRequest(platform::HttpRequest::Method::get, "/api/me", "");
    EXPECT_EQ(request.headers, (platform::HttpHeaders{{"Authorization", "Bearer "}}));
    EXPECT_EQ(request.url, server.origin() + "/api/me");
}

TEST_F(TessikAPITest, RepliesOutside2xxAndUndecodableBodiesBecomeAPIErrors) {
    // 250 characters, each a letter with a combining mark (two code points, three bytes).
    std::string longBody;
    // This makes 250 characters, 500 code points and 750 bytes. The quoted part must be 200
    // characters, which is 600 bytes; a cut after 200 bytes or 200 code points would give a
    // shorter text and fail the comparison below.
    for (int i = 0; i < 250; ++i) longBody += "e\xCC\x81";
    const std::string first200 = platform::firstCharacters(longBody, 200);
    ASSERT_EQ(platform::characterCount(first200), 200u);

    struct Case {
        const char* name;
        int status;
        std::string body;
        Kind kind;
        std::string description;
    };
    // A 401 gives the same text whatever its body holds. The other statuses outside 2xx quote the
    // body, masked and cut, and a body that is not UTF-8 leaves the quote empty. A 2xx that cannot
    // be decoded gives one fixed text without any part of the body.
    const Case cases[] = {
        {"401 ignores its body", 401, R"({"error":"token expired"})", Kind::unauthorized,
         "Сессия истекла. Войди заново."},
        {"401 of 50 MB is judged by its status", 401, std::string(50'000'000, 'x'),
         Kind::unauthorized, "Сессия истекла. Войди заново."},
        {"500 quoting the token keeps it out of the error", 500, "refused: Bearer t0k-s3cret",
         Kind::http, "Сервер вернул 500: refused: Bearer ***"},
        {"500 quotes 200 characters", 500, longBody, Kind::http, "Сервер вернул 500: " + first200},
        {"500 with a body that is not UTF-8", 500, "bad \xFF\xFE body", Kind::http,
         "Сервер вернул 500: "},
        {"404 quotes a short body whole", 404, "not found", Kind::http,
         "Сервер вернул 404: not found"},
        {"2xx with an empty body", 200, "", Kind::decode, "Не удалось разобрать ответ сервера."},
        {"2xx whose user lacks balance_tokens", 200,
         R"({"user":{"id":1,"phone":"+7","created_at":5}})", Kind::decode,
         "Не удалось разобрать ответ сервера."},
        {"2xx whose user lacks created_at", 200,
         R"({"user":{"id":1,"phone":"+7","balance_tokens":1}})", Kind::decode,
         "Не удалось разобрать ответ сервера."},
        {"2xx whose body is not UTF-8", 200, "{\"user\":\"\xFF\"}", Kind::decode,
         "Не удалось разобрать ответ сервера."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply("/api/me", {c.status, c.body, "text/plain"});
        const auto error = apiErrorOf(
            [&] { TessikAPI::get<TessikAPI::MeResponse>("/api/me", "t0k-s3cret", cancel); });
        // Stops the test here when no APIError came back, since the lines below dereference the
        // optional.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind);
        EXPECT_EQ(error->errorDescription(), c.description);
        // The status is compared for the http kind alone; the table expects nothing of it for the
        // other kinds.
        if (c.kind == Kind::http) {
            EXPECT_EQ(error->status, c.status);
        }
        // Every row is sent with this token, so the check runs for each of them, not just for the
        // row whose body echoes it.
        EXPECT_EQ(error->text.find("t0k-s3cret"), std::string::npos);
    }
}

TEST_F(TessikAPITest, UserRecordsDecodeStrictly) {
    struct Case {
        const char* json;
        bool decodes;
    };
    // JSON types are not converted into one another: the string "1" is no id and true is no time.
    // A balance may have a fraction (2.5) but an id may not (1.5). 1e300 is a valid JSON number,
    // yet far beyond a 64-bit integer, and it has to be refused rather than cut down.
    const Case cases[] = {
        {R"({"user":{"id":1,"phone":"+7","balance_tokens":2,"created_at":3}})", true},
        // unknown keys are dropped
        {R"({"user":{"id":1,"phone":"+7","balance_tokens":2.5,"created_at":3,"plan":"pro"},
            "extra":[1]})",
         true},
        {R"({"user":{"id":1.5,"phone":"+7","balance_tokens":2,"created_at":3}})", false},
        {R"({"user":{"id":"1","phone":"+7","balance_tokens":2,"created_at":3}})", false},
        {R"({"user":{"id":1,"phone":null,"balance_tokens":2,"created_at":3}})", false},
        {R"({"user":{"id":1,"phone":"+7","balance_tokens":"2","created_at":3}})", false},
        {R"({"user":{"id":1,"phone":"+7","balance_tokens":2,"created_at":true}})", false},
        {R"({"user":{"id":1,"phone":"+7","balance_tokens":2,"created_at":1e300}})", false},
        {R"({"user":null})", false},
        {R"([])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.decodes) {
            EXPECT_NO_THROW(TessikAPI::decodeReply<TessikAPI::MeResponse>(c.json));
        } else {
            // The decoder is called directly, without a request, so only the body can decide the
            // outcome.
            const auto error =
                apiErrorOf([&] { TessikAPI::decodeReply<TessikAPI::MeResponse>(c.json); });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind, Kind::decode);
        }
    }
}

TEST_F(TessikAPITest, TransportFailurePropagatesUnwrapped) {
    // Points the client at a port where nothing listens. The override comes after the fixture has
    // set up its server, so the test relies on the client looking up the host when it makes the
    // call.
    test::ScopedEnvironment down("DRAV_WEB_HOST",
                                 "http://127.0.0.1:" + std::to_string(test::closedPort()));
    // Only HttpError is caught. A transport failure wrapped in an APIError would leave the test
    // body and fail it.
    try {
        TessikAPI::get<TessikAPI::MeResponse>("/api/me", "tok", cancel);
        FAIL() << "the call returned a reply";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind, HttpError::Kind::cannotConnect);
    }
}

TEST_F(TessikAPITest, NamedPostsSendTheirBodiesWithoutDeviceIdKeyWhenNoneIsStored) {
    // The reply leaves out the optional fields, which must then read as nullopt below instead of
    // failing the decoding.
    server.setReply("/api/auth/request-code",
                    {200, R"({"ok":true,"phone":"+79991234567","bot_username":"dravik_bot",)"
                          R"("bot_link":"https://t.me/dravik_bot"})"});
    server.setReply(
        "/api/oauth/yandex/exchange",
        {200, R"({"access_token":"new","user":)" + std::string(AccountTestServer::userJson) + "}"});
    struct Case {
        std::optional<std::string> deviceId;
        const char* requestCodeBody;
        const char* exchangeBody;
    };
    // Bodies are compared as text, so the order of keys and the escaped slashes in redirect_uri
    // count. The device id sits before "app" in one body and last in the other, and without a
    // stored id the key is missing altogether, not null.
    const Case cases[] = {
        {std::nullopt, R"({"phone":"+79991234567","app":"drav"})",
         R"({"code":"c0de","redirect_uri":"dravik:\/\/oauth\/yandex"})"},
        {"d3v1ce", R"({"phone":"+79991234567","device_id":"d3v1ce","app":"drav"})",
         R"({"code":"c0de","redirect_uri":"dravik:\/\/oauth\/yandex","device_id":"d3v1ce"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceId.value_or("(no device id)"));
        // The id is changed between rounds with no new client set up, so each call has to read the
        // preference afresh.
        if (c.deviceId)
            platform.userDefaults().setString("tessik_device_id", *c.deviceId);
        else
            platform.userDefaults().remove("tessik_device_id");

        const auto code = TessikAPI::requestCode("+79991234567", cancel);
        EXPECT_EQ(code.botUsername, "dravik_bot");
        EXPECT_EQ(code.botLink, "https://t.me/dravik_bot");
        EXPECT_EQ(code.status, std::nullopt);  // no status: the bot must be activated first
        EXPECT_EQ(code.devCode, std::nullopt);
        const auto exchange = TessikAPI::exchangeYandexCode("c0de", cancel);
        EXPECT_EQ(exchange.accessToken, "new");
        EXPECT_EQ(exchange.isNew, std::nullopt);

        // Both requests of this round are checked alike: JSON posts that carry no Authorization
        // header.
        for (const auto& [path, body] : {std::pair{"/api/auth/request-code", c.requestCodeBody},
                                         std::pair{"/api/oauth/yandex/exchange", c.exchangeBody}}) {
            const auto received = server.received(path).back();
            EXPECT_EQ(received.method, "POST");
            EXPECT_EQ(received.body, body);
            EXPECT_EQ(received.contentType, "application/json");
            EXPECT_EQ(received.authorization, std::nullopt);
        }
    }
}

TEST_F(TessikAPITest, VerifyPostsPhoneAndCodeAndReadsTheSession) {
    server.setReply("/api/auth/verify", {200, R"({"access_token":"s3ss","user":)" +
                                                  std::string(AccountTestServer::userJson) + "}"});
    // The nullopt is the token argument: there is no session yet, as this very reply delivers it.
    const auto reply = TessikAPI::post<TessikAPI::VerifyResponse>(
        "/api/auth/verify", TessikAPI::PhoneCodeBody{"+79991234567", "1234"}, std::nullopt, cancel);
    EXPECT_EQ(reply.accessToken, "s3ss");
    EXPECT_EQ(reply.user.id, 7);
    EXPECT_EQ(server.received("/api/auth/verify").back().body,
              R"({"phone":"+79991234567","code":"1234"})");
}

TEST_F(TessikAPITest, CheckActivationEscapesPlusSoTheServerReadsThePhoneIntact) {
    server.setReply("/api/auth/check-activation",
                    {200, R"({"activated":true,"code_ready":false})"});
    // Each special character would change the query if sent bare: form decoding reads "+" as a
    // space, and "&" would start a second parameter. So "+" becomes %2B, the space %20, "&" %26
    // and "=" %3D.
    const auto status = TessikAPI::checkActivation("+7 999&x=1", cancel);
    EXPECT_TRUE(status.activated);
    EXPECT_FALSE(status.codeReady);
    const auto received = server.received("/api/auth/check-activation").back();
    EXPECT_EQ(received.method, "GET");
    EXPECT_EQ(received.target, "/api/auth/check-activation?phone=%2B7%20999%26x%3D1");
    // The server's decoded value closes the round trip: it must equal the argument passed in.
    EXPECT_EQ(received.phoneParameter, "+7 999&x=1");
    EXPECT_EQ(received.authorization, std::nullopt);
    EXPECT_EQ(received.contentType, std::nullopt);
}

TEST_F(TessikAPITest, CheckActivationReadsTheBodyWhateverTheStatus) {
    server.setReply("/api/auth/check-activation",
                    {500, R"({"activated": true, "code_ready": true})"});
    // Unlike get(), which turns a 500 into an APIError of kind http, this call decodes the body
    // even then.
    const auto status = TessikAPI::checkActivation("+79991234567", cancel);
    EXPECT_TRUE(status.activated);
    EXPECT_TRUE(status.codeReady);

    // An error page is the decoder's failure, not the client's APIError.
    server.setReply("/api/auth/check-activation",
                    {502, "<html><body>Bad Gateway</body></html>", "text/html"});
    // Callers that handle only APIError would miss this one, so the exception type is part of what
    // the call promises.
    EXPECT_THROW(TessikAPI::checkActivation("+79991234567", cancel), platform::json::JsonError);
}

}  // namespace
}  // namespace drav
