/*
 * Carries the outcome of work from where it ran to where it is read. captureResult() stores either
 * the returned value or the exception in flight, and value() later hands over the one or rethrows
 * the other. In both the template and its void specialisation a null error_ is what marks success.
 */
#pragma once

#include <exception>
#include <optional>
#include <utility>

namespace drav::platform {

// The outcome of asynchronous work: a value or the exception it failed with.
template <class T>
class Result {
public:
    static Result success(T value) { return Result(std::move(value)); }
    // The error must not be null: ok() would then report success while value_ is empty.
    static Result failure(std::exception_ptr error) { return Result(std::move(error)); }

    bool ok() const { return !error_; }
    const std::exception_ptr& error() const { return error_; }
    // The value, or the failure rethrown.
    T& value() {
        if (error_) std::rethrow_exception(error_);
        return *value_;
    }
    const T& value() const {
        if (error_) std::rethrow_exception(error_);
        return *value_;
    }

private:
    explicit Result(T value) : value_(std::move(value)) {}
    explicit Result(std::exception_ptr error) : error_(std::move(error)) {}

    std::optional<T> value_;
    std::exception_ptr error_;
};

// std::optional cannot hold void, so this form keeps only the error.
template <>
class Result<void> {
public:
    static Result success() { return Result(nullptr); }
    static Result failure(std::exception_ptr error) { return Result(std::move(error)); }

    bool ok() const { return !error_; }
    const std::exception_ptr& error() const { return error_; }
    void value() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    explicit Result(std::exception_ptr error) : error_(std::move(error)) {}
    std::exception_ptr error_;
};

// Runs fn and captures what it returns or throws.
template <class F>
auto captureResult(F&& fn) -> Result<decltype(fn())> {
    using T = decltype(fn());
    try {
        // A void call cannot be passed as an argument to success(), so it gets its own branch.
        if constexpr (std::is_void_v<T>) {
            fn();
            return Result<void>::success();
        } else {
            // Building the Result happens inside the try as well, so an exception thrown while
            // moving the value is captured too.
            return Result<T>::success(fn());
        }
    } catch (...) {
        return Result<T>::failure(std::current_exception());
    }
}

}  // namespace drav::platform
