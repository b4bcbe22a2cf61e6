#pragma once

#include <string>

namespace drav::platform {

// Number texts for logs, the interface and JSON. They never depend on the C locale, which the
// desktop toolkit sets from the user's (a Russian locale would print "1,50").

// The shortest text that reads back as the same double, always with a point or an exponent:
// "0.0", "-1.0", "0.2", "1234.5", "0.0001", "1e-05", "1.5e+20". Values from 1e-4 up to 2^53 in
// magnitude are written in decimal, others with an exponent of at least two digits;
// "inf", "-inf" and "nan" for the values that have no digits.
std::string formatShortest(double value);

// Like printf's "%.<decimals>f" in the C locale: formatFixed(2.0 / 3, 2) is "0.67".
std::string formatFixed(double value, int decimals);

}  // namespace drav::platform
