/*
 * Changes environment variables for a scope and puts the former state back on destruction. The
 * time zone guard holds such a guard for TZ and calls tzset after each change, so the C library
 * takes it up.
 */
#include "tests/support/ScopedEnvironment.h"

#include <cstdlib>
#include <ctime>

namespace drav::test {

ScopedEnvironment::ScopedEnvironment(const char* name, std::optional<std::string> value)
    : name_(name) {
    // Copied, since setenv may invalidate getenv's pointer. A variable that was unset leaves old_
    // empty and is unset again, not set to "".
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (old_)
        ::setenv(name_, old_->c_str(), 1);
    else
        ::unsetenv(name_);
}

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
    environment_.emplace("TZ", zone);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    // Restored here because tzset must see the old TZ; the member's own destruction would come
    // after it.
    environment_.reset();
    ::tzset();
}

}  // namespace drav::test
