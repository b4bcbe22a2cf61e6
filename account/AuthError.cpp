/*
 * Builds the fixed sign-in errors through the private constructor, which keeps each code paired
 * with its user-facing Russian text.
 */
#include "account/AuthError.h"

namespace drav {

AuthError AuthError::yandexURLNotBuilt() {
    return AuthError(-1, "Не удалось построить Yandex URL");
}

AuthError AuthError::yandexReturnedNoCode() {
    return AuthError(-2, "Yandex не вернул code");
}

AuthError AuthError::appleUnexpectedCredential() {
    return AuthError(-1, "Неожиданный тип credential");
}

AuthError AuthError::appleReturnedNoIdentityToken() {
    return AuthError(-2, "Apple не вернул identityToken");
}

}  // namespace drav
