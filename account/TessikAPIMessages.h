#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/Json.h"

// The request and reply records of the account service. Wire keys are snake_case, spelled as in
// the comments. Bodies are only written (absent optionals leave their key out), replies only read:
// a missing or mistyped required field fails the whole reply, unknown keys are ignored, and an
// optional field may be missing or null. Readers throw platform::json::JsonError.
namespace drav::TessikAPI {

// "user" of several replies: id, phone, balance_tokens, created_at.
struct UserDTO {
    std::int64_t id = 0;
    std::string phone;
    double balanceTokens = 0;
    std::int64_t createdAt = 0;  // the service's integer timestamp, never interpreted here

    static UserDTO fromJson(const platform::json::Value& value);
    bool operator==(const UserDTO&) const = default;
};

// Reply of GET "/api/me": user.
struct MeResponse {
    UserDTO user;

    static MeResponse fromJson(const platform::json::Value& value);
};

// Body of POST "/api/auth/request-code": phone, device_id, app.
struct PhoneBody {
    std::string phone;
    std::optional<std::string> deviceId;
    std::optional<std::string> app;

    platform::json::Value toJson() const;
};

// Reply of POST "/api/auth/request-code": ok, phone, bot_username, bot_link, status, dev_code.
struct RequestCodeResponse {
    bool ok = false;
    std::string phone;
    std::string botUsername;
    std::string botLink;
    std::optional<std::string> status;  // "code_sent": the code is already in the chat
    std::optional<std::string> devCode;

    static RequestCodeResponse fromJson(const platform::json::Value& value);
};

// Reply of GET "/api/auth/check-activation": activated, code_ready.
struct ActivationStatusResponse {
    bool activated = false;
    bool codeReady = false;

    static ActivationStatusResponse fromJson(const platform::json::Value& value);
};

// Body of POST "/api/auth/verify": phone, code.
struct PhoneCodeBody {
    std::string phone;
    std::string code;

    platform::json::Value toJson() const;
};

// Reply of POST "/api/auth/verify": access_token, user.
struct VerifyResponse {
    std::string accessToken;
    UserDTO user;

    static VerifyResponse fromJson(const platform::json::Value& value);
};

// Body of POST "/api/oauth/yandex/exchange": code, redirect_uri, device_id.
struct YandexExchangeBody {
    std::string code;
    std::string redirectUri;
    std::optional<std::string> deviceId;

    platform::json::Value toJson() const;
};

// Reply of the OAuth code exchange: access_token, user, is_new.
struct AppleExchangeResponse {
    std::string accessToken;
    UserDTO user;
    std::optional<bool> isNew;

    static AppleExchangeResponse fromJson(const platform::json::Value& value);
};

}  // namespace drav::TessikAPI
