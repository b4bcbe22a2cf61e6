/*
 * Opens Yandex's authorize page in a web session and reduces the callback to a code or an error.
 * start() creates the state, puts it into the URL and gives the session a test that accepts only
 * callbacks carrying it. complete() then reads the accepted callback, and calls exactly one of the
 * two result handlers.
 */
#include "account/YandexSignInDelegate.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "account/AuthError.h"
#include "base/Url.h"
#include "base/Uuid.h"
#include "platform/Platform.h"
#include "platform/Endpoints.h"

namespace drav {
namespace {

std::string randomState() {
    std::string hex;
    // A UUID's text has 36 characters, 4 of them hyphens, which leaves 32 digits. Capitals are
    // lowered by offset: 'C' - 'A' + 'a' is 'c'.
    for (const char c : platform::Uuid::random().text())
        if (c != '-') hex += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    return hex;
}

std::optional<std::string> firstValue(const std::vector<platform::QueryItem>& items,
                                      std::string_view name) {
    // With a repeated name the first item wins. An absent name gives nullopt, which never equals a
    // state.
    for (const auto& item : items)
        if (item.name == name) return item.value;
    return std::nullopt;
}

bool hasItem(const std::vector<platform::QueryItem>& items, std::string_view name) {
    return std::any_of(items.begin(), items.end(),
                       [&](const platform::QueryItem& item) { return item.name == name; });
}

// What the account service can take as a code: printable ASCII of a sane length.
bool isUsableCode(const std::string& code) {
    // The length is counted in bytes: 512 pass, 513 do not.
    if (code.empty() || code.size() > YandexSignInDelegate::maxCodeBytes) return false;
    // Bytes above 0x7F fail whether char is signed or not: they are negative and so below 0x20, or
    // else above 0x7E.
    return std::all_of(code.begin(), code.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

}  // namespace

YandexSignInDelegate::YandexSignInDelegate(OnSuccess onSuccess, OnFailure onFailure)
    : onSuccess_(std::move(onSuccess)), onFailure_(std::move(onFailure)) {}

void YandexSignInDelegate::start() {
    // Must come first: both the URL and the callback test below use this value. Being hexadecimal,
    // it needs no percent-encoding.
    state_ = randomState();
    const std::string url = platform::Endpoints::fromEnvironment().yandexOAuth.url("/authorize") +
                            "?response_type=code&client_id=" + clientId +
                            "&redirect_uri=" + platform::percentEncoded(redirectURI) +
                            "&force_confirm=yes&state=" + state_;
    session_ = platform::webAuthSessions().makeSession();
    // Holds its own copy of the state, so the test does not depend on the delegate being alive.
    const auto accepts = [state = state_](const std::string& callbackURL) {
        return firstValue(platform::queryItems(callbackURL), "state") == state;
    };
    session_->start(url, callbackScheme, accepts,
                    liveness_.guard([this](platform::Result<std::string> outcome) {
                        complete(std::move(outcome));
                    }));
}

void YandexSignInDelegate::complete(platform::Result<std::string> outcome) {
    if (!outcome.ok()) {
        // Passed on unchanged, so that YandexSignIn::fail can still tell a cancelled login from
        // other errors.
        onFailure_(outcome.error());
        return;
    }
    // The outcome's value is the whole callback URL; the code is one of its query items.
    const auto items = platform::queryItems(outcome.value());
    const auto code = firstValue(items, "code");
    // Yandex reports a refusal as an "error" item; that is no code, whatever else came along.
    if (!hasItem(items, "error") && code && isUsableCode(*code)) {
        onSuccess_(*code);
        return;
    }
    onFailure_(std::make_exception_ptr(AuthError::yandexReturnedNoCode()));
}

}  // namespace drav
