/*
 * Translates between the account service's JSON and the plain records of the header. Each reader
 * first insists on an object, then pulls its fields by wire key; the first bad required field
 * throws, so a caller never sees a half-filled record. Writers build a fresh object and add
 * optional keys only when they hold a value.
 */
#include "account/TessikAPIMessages.h"

namespace drav::TessikAPI {
namespace json = platform::json;

UserDTO UserDTO::fromJson(const json::Value& value) {
    // The result is dropped: the call is here for its check that the value is an object.
    json::asObject(value);
    UserDTO user;
    user.id = json::required<std::int64_t>(value, "id");
    user.phone = json::required<std::string>(value, "phone");
    user.balanceTokens = json::required<double>(value, "balance_tokens");
    user.createdAt = json::required<std::int64_t>(value, "created_at");
    return user;
}

MeResponse MeResponse::fromJson(const json::Value& value) {
    json::asObject(value);
    // The nested record is read by its own reader, so a fault inside "user" fails the whole reply.
    return MeResponse{json::required(value, "user", UserDTO::fromJson)};
}

json::Value PhoneBody::toJson() const {
    json::Value object = json::Value::object();
    object["phone"] = phone;
    // Presence decides, not content: an empty string that is set is still written. With no device
    // id and app "drav" the body holds just "phone" and "app".
    if (deviceId) object["device_id"] = *deviceId;
    if (app) object["app"] = *app;
    return object;
}

RequestCodeResponse RequestCodeResponse::fromJson(const json::Value& value) {
    json::asObject(value);
    RequestCodeResponse reply;
    reply.ok = json::required<bool>(value, "ok");
    reply.phone = json::required<std::string>(value, "phone");
    reply.botUsername = json::required<std::string>(value, "bot_username");
    reply.botLink = json::required<std::string>(value, "bot_link");
    // These two may be missing or null without failing the reply, unlike the four fields above.
    reply.status = json::optional<std::string>(value, "status");
    reply.devCode = json::optional<std::string>(value, "dev_code");
    return reply;
}

ActivationStatusResponse ActivationStatusResponse::fromJson(const json::Value& value) {
    json::asObject(value);
    ActivationStatusResponse reply;
    reply.activated = json::required<bool>(value, "activated");
    reply.codeReady = json::required<bool>(value, "code_ready");
    return reply;
}

json::Value PhoneCodeBody::toJson() const {
    json::Value object = json::Value::object();
    object["phone"] = phone;
    object["code"] = code;
    return object;
}

VerifyResponse VerifyResponse::fromJson(const json::Value& value) {
    json::asObject(value);
    VerifyResponse reply;
    // Token and user are both required, so a sign-in can't proceed with one of them missing.
    reply.accessToken = json::required<std::string>(value, "access_token");
    reply.user = json::required(value, "user", UserDTO::fromJson);
    return reply;
}

json::Value YandexExchangeBody::toJson() const {
    json::Value object = json::Value::object();
    object["code"] = code;
    object["redirect_uri"] = redirectUri;
    if (deviceId) object["device_id"] = *deviceId;
    return object;
}

AppleExchangeResponse AppleExchangeResponse::fromJson(const json::Value& value) {
    json::asObject(value);
    AppleExchangeResponse reply;
    reply.accessToken = json::required<std::string>(value, "access_token");
    reply.user = json::required(value, "user", UserDTO::fromJson);
    // Stays empty when the service does not say; YandexSignIn counts that as not new.
    reply.isNew = json::optional<bool>(value, "is_new");
    return reply;
}

}  // namespace drav::TessikAPI
