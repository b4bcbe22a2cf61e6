/*
 * Words a failed sign-in for the user and tells a cancelled login from other errors by rethrowing
 * the stored exception and catching it by type.
 */
#include "platform/WebAuthSession.h"

namespace drav::platform {

std::string WebAuthSessionError::description() const {
    switch (code) {
        case Code::canceledLogin:
            return "Вход отменён";
        case Code::browserUnavailable:
            return "Не удалось открыть браузер";
    }
    return "Вход отменён";
}

bool isCanceledLogin(const std::exception_ptr& error) {
    try {
        // Rethrowing a null exception_ptr is undefined, so null gives false.
        if (error) std::rethrow_exception(error);
    } catch (const WebAuthSessionError& e) {
        return e.code == WebAuthSessionError::Code::canceledLogin;
    } catch (...) {
    }
    return false;
}

}  // namespace drav::platform
