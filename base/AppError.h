#pragma once

#include <exception>
#include <string>

namespace drav {

// Base of every failure the system reports; description() is the Russian text a user sees.
class AppError : public std::exception {
public:
    virtual std::string description() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string whatText_;
};

// A blocking job noticed that its CancelToken was cancelled.
class CancelledError : public AppError {
public:
    std::string description() const override;
};

// The time-out side of firstOf won the race.
class TimeoutError : public AppError {
public:
    std::string description() const override;
};

// The description of any exception: AppError's text, else what(), else a generic text.
std::string describe(const std::exception_ptr& error);

}  // namespace drav
