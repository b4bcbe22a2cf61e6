#pragma once

#include <string>

#include "base/AppError.h"

namespace drav {

// Failures the sign-in delegates report themselves, in the domain "Dravik.Auth". Yandex and
// Apple use the same codes for different texts.
class AuthError : public AppError {
public:
    static constexpr const char* domain = "Dravik.Auth";

    static AuthError yandexURLNotBuilt();             // -1
    static AuthError yandexReturnedNoCode();          // -2
    static AuthError appleUnexpectedCredential();     // -1
    static AuthError appleReturnedNoIdentityToken();  // -2

    std::string description() const override { return text; }

    int code;
    std::string text;

private:
    AuthError(int code, std::string text) : code(code), text(std::move(text)) {}
};

}  // namespace drav
