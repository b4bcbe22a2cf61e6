/*
 * Sorts the outcome of an Apple authorisation into one of two callbacks. The credential kind is
 * checked before the token, so a password credential is reported as the wrong kind even when it
 * carries a token; each call to the delegate invokes exactly one callback.
 */
#include "account/AppleSignInDelegate.h"

#include <utility>

#include "account/AuthError.h"
#include "base/Text.h"

namespace drav {

AppleSignInDelegate::AppleSignInDelegate(OnSuccess onSuccess, OnFailure onFailure)
    : onSuccess_(std::move(onSuccess)), onFailure_(std::move(onFailure)) {}

void AppleSignInDelegate::didCompleteWithAuthorization(const AppleIDAuthorization& authorization) {
    if (authorization.credentialKind != AppleIDAuthorization::CredentialKind::appleID) {
        onFailure_(std::make_exception_ptr(AuthError::appleUnexpectedCredential()));
        return;
    }
    const auto& token = authorization.identityToken;
    if (token && platform::isValidUtf8(*token)) {
        onSuccess_(*token);
        return;
    }
    onFailure_(std::make_exception_ptr(AuthError::appleReturnedNoIdentityToken()));
}

void AppleSignInDelegate::didCompleteWithError(std::exception_ptr error) {
    onFailure_(std::move(error));
}

}  // namespace drav
