/*
 * Checks the codes and texts of the sign-in errors, and that the Apple delegate turns a finished
 * authorization into either a token for its first callback or an exception for its second.
 */
#include <gtest/gtest.h>

#include <string>

#include "account/AppleSignInDelegate.h"
#include "account/AuthError.h"

namespace drav {
namespace {

TEST(AuthError, CodesAndTextsInTheDravikAuthDomain) {
    EXPECT_STREQ(AuthError::domain, "Dravik.Auth");
    // Codes are unique only within one provider: -1 and -2 each appear for Yandex and for Apple,
    // so the text has to be compared too.
    const std::tuple<AuthError, int, const char*> cases[] = {
        {AuthError::yandexURLNotBuilt(), -1, "Не удалось построить Yandex URL"},
        {AuthError::yandexReturnedNoCode(), -2, "Yandex не вернул code"},
        {AuthError::appleUnexpectedCredential(), -1, "Неожиданный тип credential"},
        {AuthError::appleReturnedNoIdentityToken(), -2, "Apple не вернул identityToken"},
    };
    for (const auto& [error, code, text] : cases) {
        EXPECT_EQ(error.code, code);
        EXPECT_EQ(error.description(), text);
    }
}

TEST(AppleSignInDelegate, ReportsTheIdentityTokenOrWhyThereIsNone) {
    struct Case {
        AppleIDAuthorization authorization;
        const char* token;  // reported on success
        int code;           // the AuthError code on failure
    };
    using Kind = AppleIDAuthorization::CredentialKind;
    // A password credential fails with -1 even though it carries a token. A missing token and one
    // whose bytes are not UTF-8 (FF FE) both end as -2.
    const Case cases[] = {
        {{Kind::appleID, "eyJ.token"}, "eyJ.token", 0},
        {{Kind::password, "eyJ.token"}, nullptr, -1},
        {{Kind::appleID, std::nullopt}, nullptr, -2},
        {{Kind::appleID, std::string("\xff\xfe")}, nullptr, -2},
    };
    for (const auto& c : cases) {
        std::optional<std::string> token;
        std::exception_ptr failure;
        AppleSignInDelegate delegate([&](std::string t) { token = std::move(t); },
                                     [&](std::exception_ptr e) { failure = e; });
        delegate.didCompleteWithAuthorization(c.authorization);
        if (c.token) {
            EXPECT_EQ(token, c.token);
            EXPECT_FALSE(failure);
            continue;
        }
        EXPECT_EQ(token, std::nullopt);
        // An exception of another type is not caught here, so it leaves the test body and gtest
        // reports it as a failure.
        try {
            std::rethrow_exception(failure);
        } catch (const AuthError& error) {
            EXPECT_EQ(error.code, c.code);
        }
    }

    // The platform's own error goes on unchanged.
    std::exception_ptr passed;
    AppleSignInDelegate delegate([](std::string) {}, [&](std::exception_ptr e) { passed = e; });
    const auto error = std::make_exception_ptr(std::runtime_error("sheet closed"));
    delegate.didCompleteWithError(error);
    // Two exception_ptr values are equal only when they refer to the same exception object, so a
    // wrapped error would not pass.
    EXPECT_EQ(passed, error);
}

}  // namespace
}  // namespace drav
