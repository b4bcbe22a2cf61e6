/*
 * Builds, sends and reads the HTTP calls to the account service. The typed calls fill a request
 * record, and the templates in the header turn it into a request through makeRequest, send it
 * through performForBody and parse the reply. Failures with a meaning for the user become
 * APIError, whose description() is the text shown. checkActivation stands apart: it builds its own
 * request and parses whatever body comes back. No state is held here; the device id is read from
 * the user defaults for each call that sends it.
 */
#include "account/TessikAPI.h"

#include <utility>

#include "platform/Endpoints.h"
#include "platform/Platform.h"
#include "base/Text.h"
#include "base/Url.h"
#include "platform/UserDefaults.h"

namespace drav::TessikAPI {
namespace {

using platform::HttpRequest;

constexpr const char* deviceIdKey = "tessik_device_id";
// Sent with the code exchange. OAuth requires it to equal the redirect address of the authorize
// request, so it has to change together with YandexSignInDelegate::redirectURI.
constexpr const char* yandexRedirectURI = "dravik://oauth/yandex";
constexpr auto requestTimeout = std::chrono::seconds(60);
constexpr std::size_t quotedBodyCharacters = 200;

// Adds the slash between origin and path only when the path lacks one, so "api/me" and "/api/me"
// give the same URL. An empty path gives the origin with a slash.
std::string urlFor(std::string_view path) {
    std::string url = baseURL();
    if (path.empty() || path.front() != '/') url += '/';
    url += path;
    return url;
}

std::optional<std::string> storedDeviceId() {
    return platform::userDefaults().stringValue(deviceIdKey).optional();
}

// The token a request carries, "" when it carries none.
std::string_view bearerToken(const HttpRequest& request) {
    // The result is a view into the request's own header, valid only while the request lives. The
    // name and the scheme are compared exactly as makeRequest spells them; another spelling would
    // leave the token unmasked in error texts.
    constexpr std::string_view scheme = "Bearer ";
    for (const auto& [name, value] : request.headers) {
        if (name == "Authorization" && std::string_view(value).starts_with(scheme)) {
            return std::string_view(value).substr(scheme.size());
        }
    }
    return {};
}

}  // namespace

APIError::APIError(Kind kind, int status, std::string text)
    : kind(kind), status(status), text(std::move(text)) {}

APIError APIError::http(int status, std::string body) {
    return APIError(Kind::http, status, std::move(body));
}

APIError APIError::other(std::string text) {
    return APIError(Kind::other, 0, std::move(text));
}

APIError APIError::decode() {
    return APIError(Kind::decode, 0, {});
}

APIError APIError::unauthorized() {
    return APIError(Kind::unauthorized, 0, {});
}

std::string APIError::description() const {
    // Only the http text is cut, to its first 200 characters; an `other` text is shown whole,
    // since its creator wrote it for display.
    switch (kind) {
        case Kind::http:
            return "Сервер вернул " + std::to_string(status) + ": " +
                   platform::firstCharacters(text, quotedBodyCharacters);
        case Kind::other:
            return text;
        case Kind::decode:
            return "Не удалось разобрать ответ сервера.";
        case Kind::unauthorized:
            return "Сессия истекла. Войди заново.";
    }
    return text;
}

std::string baseURL() {
    return platform::Endpoints::fromEnvironment().web.text();
}

HttpRequest makeRequest(HttpRequest::Method method, std::string_view path,
                        const std::optional<std::string>& token) {
    HttpRequest request;
    request.method = method;
    request.url = urlFor(path);
    request.idleTimeout = requestTimeout;
    request.totalTimeout = requestTimeout;
    if (method == HttpRequest::Method::post)
        request.headers.emplace_back("Content-Type", "application/json");
    if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
    return request;
}

std::string performForBody(const HttpRequest& request, const platform::CancelToken& cancel) {
    auto response = platform::httpClient().send(request, cancel);
    // A status below 100 is no HTTP status, so it is reported as a missing reply before the range
    // checks below could quote it as a server error.
    if (response.status < 100) throw APIError::other("no response");
    // Tested ahead of the general range check, which would otherwise turn 401 into a plain http
    // error and lose the "sign in again" message.
    if (response.status == 401) throw APIError::unauthorized();
    if (response.status < 200 || response.status > 299) {
        if (!platform::isValidUtf8(response.body)) response.body.clear();
        // The error's text is logged and shown: a server quoting our token must not put it there.
        throw APIError::http(response.status,
                             platform::maskingSecrets(response.body, {bearerToken(request)}));
    }
    return std::move(response.body);
}

RequestCodeResponse requestCode(const std::string& phone, const platform::CancelToken& cancel) {
    const PhoneBody body{.phone = phone, .deviceId = storedDeviceId(), .app = "drav"};
    // No token goes along: this call is made to obtain one.
    return post<RequestCodeResponse>("/api/auth/request-code", body, std::nullopt, cancel);
}

AppleExchangeResponse exchangeYandexCode(const std::string& code,
                                         const platform::CancelToken& cancel) {
    const YandexExchangeBody body{
        .code = code, .redirectUri = yandexRedirectURI, .deviceId = storedDeviceId()};
    return post<AppleExchangeResponse>("/api/oauth/yandex/exchange", body, std::nullopt, cancel);
}

ActivationStatusResponse checkActivation(const std::string& phone,
                                         const platform::CancelToken& cancel) {
    HttpRequest request;
    request.url =
        urlFor("/api/auth/check-activation") + "?phone=" + platform::percentEncoded(phone);
    request.idleTimeout = requestTimeout;
    request.totalTimeout = requestTimeout;
    // Sent without performForBody, so no APIError arises here: an error status with a JSON body
    // lacking the two flags surfaces as a JsonError from the parser.
    const auto response = platform::httpClient().send(request, cancel);
    return ActivationStatusResponse::fromJson(platform::json::parse(response.body));
}

}  // namespace drav::TessikAPI
