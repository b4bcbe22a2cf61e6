/*
 * Turns doubles into text with std::to_chars, which ignores the locale. The shortest form is taken
 * apart into significant digits and a power of ten, then laid out again as a plain decimal or with
 * an exponent, depending on magnitude. Sign, NaN, infinity and zero are dealt with first, so the
 * layout helpers see only finite positive values.
 */
#include "base/Numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace drav::platform {
namespace {

// Doubles model integers up to 2^53 exactly; above that the decimal form would show digits the
// value does not hold.
constexpr double largestDecimalMagnitude = 9007199254740992.0;

struct ShortestDigits {
    std::string digits;  // the significant digits, no point
    int exponent;        // the value is 0.<digits> times 10^exponent
};

ShortestDigits shortestDigits(double magnitude) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const auto e = text.find('e');
    ShortestDigits shortest;
    for (char c : text.substr(0, e)) {
        if (c != '.') shortest.digits.push_back(c);
    }
    // Scientific form has one digit before the point, while here the point stands before them all,
    // hence the + 1: 1234.5 prints as 1.2345e+03 and becomes "12345" with exponent 4.
    shortest.exponent = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
    return shortest;
}

std::string exponentialForm(const ShortestDigits& shortest) {
    std::string text(1, shortest.digits[0]);
    if (shortest.digits.size() > 1) text += "." + shortest.digits.substr(1);
    const int exponent = shortest.exponent - 1;
    text += exponent < 0 ? "e-" : "e+";
    const auto magnitude = std::to_string(std::abs(exponent));
    if (magnitude.size() < 2) text += '0';
    return text + magnitude;
}

std::string decimalForm(const ShortestDigits& shortest) {
    const auto& digits = shortest.digits;
    const int exponent = shortest.exponent;
    // 0.0001 has digits "1" and exponent -3, so three zeros go between the point and the digit.
    if (exponent <= 0) return "0." + std::string(static_cast<std::size_t>(-exponent), '0') + digits;
    const auto integerDigits = static_cast<std::size_t>(exponent);
    if (integerDigits < digits.size()) {
        return digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
    }
    // 1200 has digits "12" and exponent 4: two zeros fill the integer part, giving "1200.0".
    return digits + std::string(integerDigits - digits.size(), '0') + ".0";
}

}  // namespace

std::string formatShortest(double value) {
    // signbit also sees the sign of negative zero, which a comparison with 0 would miss.
    const std::string sign = std::signbit(value) ? "-" : "";
    if (std::isnan(value)) return sign + "nan";
    if (std::isinf(value)) return sign + "inf";
    if (value == 0) return sign + "0.0";
    const double magnitude = std::fabs(value);
    const auto shortest = shortestDigits(magnitude);
    // An exponent below -3 means a value under 1e-4.
    if (shortest.exponent < -3 || magnitude > largestDecimalMagnitude) {
        return sign + exponentialForm(shortest);
    }
    return sign + decimalForm(shortest);
}

std::string formatFixed(double value, int decimals) {
    // Room for the 309 integer digits of the largest double, the point and the decimals.
    std::string text(static_cast<std::size_t>(330 + std::max(decimals, 0)), '\0');
    // A negative count of decimals is treated as 0, here and in the buffer size.
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                      std::chars_format::fixed, std::max(decimals, 0));
    text.resize(static_cast<std::size_t>(result.ptr - text.data()));
    return text;
}

}  // namespace drav::platform
