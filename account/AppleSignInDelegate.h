#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace drav {

// What an Apple ID authorisation hands back: the kind of credential and, for an Apple ID, the
// identity token as raw bytes (absent when none came).
struct AppleIDAuthorization {
    enum class CredentialKind { appleID, password };

    CredentialKind credentialKind = CredentialKind::appleID;
    std::optional<std::string> identityToken;
};

// Turns a finished Apple ID authorisation into an identity token or an error. Nothing in the
// program starts an Apple sign-in (there is none on Linux), so nothing drives this delegate; the
// sign-in form only keeps a place for it.
class AppleSignInDelegate {
public:
    using OnSuccess = std::function<void(std::string identityToken)>;
    using OnFailure = std::function<void(std::exception_ptr error)>;

    AppleSignInDelegate(OnSuccess onSuccess, OnFailure onFailure);

    // Another kind of credential fails with -1; a missing token or one that is not UTF-8 text
    // fails with -2.
    void didCompleteWithAuthorization(const AppleIDAuthorization& authorization);
    // The error goes on unchanged.
    void didCompleteWithError(std::exception_ptr error);

private:
    OnSuccess onSuccess_;
    OnFailure onFailure_;
};

}  // namespace drav
