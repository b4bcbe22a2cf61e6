/*
 * Turns exceptions into text for what() and for the user.
 */
#include "base/AppError.h"

namespace drav {

// The returned pointer needs storage that outlives the call, hence the mutable member; the next
// call overwrites it, and a failure while building the text yields a literal.
const char* AppError::what() const noexcept {
    try {
        whatText_ = description();
    } catch (...) {
        return "AppError";
    }
    return whatText_.c_str();
}

std::string CancelledError::description() const { return "Операция отменена"; }

std::string TimeoutError::description() const { return "Время ожидания истекло"; }

std::string describe(const std::exception_ptr& error) {
    if (!error) return "";
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Неизвестная ошибка";
    }
}

}  // namespace drav
