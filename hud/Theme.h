#pragma once

#include <string>

namespace drav {

// An amount in usage units as the user reads it: rounded to a whole number (halves away from
// zero), grouped as the locale groups digits (C and POSIX by thousands) with an ASCII space as
// the separator, then " ø". `locale` is an ICU locale name; empty means the current one. A
// non-finite amount reads "0 ø".
std::string formatCredits(double amount, const std::string& locale = {});

}  // namespace drav
