#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/TessikAPIMessages.h"
#include "base/AppError.h"
#include "base/CancelToken.h"
#include "platform/HttpClient.h"
#include "base/Json.h"

// The client of the maker's account service. It keeps no state: a caller that needs
// authorisation passes the bearer token with the call. Every call blocks its thread (run it on a
// worker) and honours the CancelToken; a transport failure propagates as platform::HttpError.
namespace drav::TessikAPI {

class APIError : public AppError {
public:
    enum class Kind {
        http,          // a status outside 200-299 other than 401
        other,         // no HTTP reply; `text` is the ready description
        decode,        // a 2xx reply whose body is not the expected record
        unauthorized,  // 401
    };

    static APIError http(int status, std::string body);
    static APIError other(std::string text);
    static APIError decode();
    static APIError unauthorized();

    // Quotes at most the first 200 characters of a server's body.
    std::string description() const override;
    std::string errorDescription() const { return description(); }

    Kind kind;
    int status = 0;
    // http: the reply body, or "" when it is not UTF-8. other: the description.
    std::string text;

private:
    APIError(Kind kind, int status, std::string text);
};

// The account service's origin: the web host of platform::Endpoints, read at each call so tests
// can point it elsewhere.
std::string baseURL();

// A GET or JSON POST of baseURL() + path, with "Authorization: Bearer <token>" when a token is
// given (also an empty one) and no other header but the POST's content type.
platform::HttpRequest makeRequest(platform::HttpRequest::Method method, std::string_view path,
                                  const std::optional<std::string>& token);

// Sends the request and returns the body of a 2xx reply. Throws APIError for any other status
// (401 without reading the body) and platform::HttpError when no reply came.
std::string performForBody(const platform::HttpRequest& request,
                           const platform::CancelToken& cancel);

// The body as the reply record; APIError::decode when it is not one.
template <class Reply>
Reply decodeReply(std::string_view body) {
    try {
        return Reply::fromJson(platform::json::parse(body));
    } catch (const platform::json::JsonError&) {
        throw APIError::decode();
    }
}

template <class Reply>
Reply perform(const platform::HttpRequest& request, const platform::CancelToken& cancel) {
    return decodeReply<Reply>(performForBody(request, cancel));
}

template <class Reply>
Reply get(std::string_view path, const std::optional<std::string>& token,
          const platform::CancelToken& cancel) {
    return perform<Reply>(makeRequest(platform::HttpRequest::Method::get, path, token), cancel);
}

// Encoding the body happens before anything is sent.
template <class Reply, class Body>
Reply post(std::string_view path, const Body& body, const std::optional<std::string>& token,
           const platform::CancelToken& cancel) {
    auto request = makeRequest(platform::HttpRequest::Method::post, path, token);
    request.body = platform::json::encode(body.toJson());
    return perform<Reply>(request, cancel);
}

// POST "/api/auth/request-code" with the stored device id (if any) and app "drav".
RequestCodeResponse requestCode(const std::string& phone, const platform::CancelToken& cancel);

// POST "/api/oauth/yandex/exchange" with the callback address and the stored device id (if any).
AppleExchangeResponse exchangeYandexCode(const std::string& code,
                                         const platform::CancelToken& cancel);

// GET "/api/auth/check-activation?phone=...". The status is not looked at: whatever came back is
// read as the reply, and a body that is not one throws platform::json::JsonError.
ActivationStatusResponse checkActivation(const std::string& phone,
                                         const platform::CancelToken& cancel);

}  // namespace drav::TessikAPI
