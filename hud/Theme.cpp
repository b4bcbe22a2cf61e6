/*
 * Supplies the shared colours and fonts and formats credit amounts. The fixed colours are built on
 * first use and returned by reference to one lasting object, while the accent and the fonts are
 * taken from the application at every call. An amount is rounded first, then ICU groups its digits
 * under a locale that groupingLocale has checked, and a failure on the way ends as an empty string
 * that formatCredits shows as zero.
 */
#include "hud/Theme.h"

#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <QApplication>
#include <QPalette>
#include <cmath>
#include <memory>
#include <string_view>

namespace drav {
namespace {

// ICU reads the C and POSIX locales as "en_US_POSIX", which writes digits ungrouped.
std::string groupingLocale(const std::string& requested) {
    // The default locale is looked up before the check below, so an empty request on a system set
    // to C or POSIX also ends up as "en".
    std::string name = requested.empty() ? uloc_getDefault() : requested;
    const std::string_view view(name);
    if (view.empty() || view == "c" || view == "C" || view.starts_with("en_US_POSIX") ||
        view == "posix" || view == "POSIX")
        return "en";
    return name;
}

std::string formatWholeNumber(double rounded, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UNumberFormat, decltype(&unum_close)> format(
        unum_open(UNUM_DECIMAL, nullptr, 0, groupingLocale(locale).c_str(), nullptr, &status),
        &unum_close);
    // Without a formatter nothing below may run; the empty result tells the caller to fall back.
    if (U_FAILURE(status)) return {};
    unum_setAttribute(format.get(), UNUM_MAX_FRACTION_DIGITS, 0);
    unum_setAttribute(format.get(), UNUM_GROUPING_USED, 1);
    const UChar space[] = {u' '};
    unum_setSymbol(format.get(), UNUM_GROUPING_SEPARATOR_SYMBOL, space, 1, &status);
    // Latin digits whatever the locale's own numbering system.
    const UChar zero[] = {u'0'};
    // ICU calls return at once when the status already holds a failure, so the check after
    // formatting also covers both symbol changes.
    unum_setSymbol(format.get(), UNUM_ZERO_DIGIT_SYMBOL, zero, 1, &status);
    // The largest double has 309 digits and 102 separators when grouped by thousands, so 411 units
    // fit. A longer result would set a failure status instead of being cut short.
    UChar buffer[512];
    const int32_t length = unum_formatDouble(format.get(), rounded, buffer, 512, nullptr, &status);
    if (U_FAILURE(status) || length <= 0) return {};
    // A UTF-16 unit needs at most three UTF-8 bytes: 512 units make 1536, well within the buffer.
    char utf8[2048];
    int32_t utf8Length = 0;
    u_strToUTF8(utf8, sizeof utf8, &utf8Length, buffer, length, &status);
    if (U_FAILURE(status)) return {};
    return std::string(utf8, static_cast<std::size_t>(utf8Length));
}

}  // namespace

// 12345.5 rounds to 12346 and reads "12 346 ø" in English; -0.4 reads "0 ø".
std::string formatCredits(double amount, const std::string& locale) {
    std::string digits;
    // Adding 0.0 turns a rounded -0 into 0, which would otherwise read "-0".
    if (std::isfinite(amount)) digits = formatWholeNumber(std::round(amount) + 0.0, locale);
    if (digits.empty()) digits = "0";
    return digits + " ø";
}

const QColor& themeBackground() {
    static const QColor color = QColor::fromRgbF(0.045f, 0.035f, 0.07f);
    return color;
}

const QColor& themeCoral() {
    static const QColor color = QColor::fromRgbF(1.0f, 0.55f, 0.45f);
    return color;
}

const QColor& themePink() {
    static const QColor color = QColor::fromRgbF(1.0f, 0.36f, 0.57f);
    return color;
}

const QColor& themeViolet() {
    static const QColor color = QColor::fromRgbF(0.71f, 0.42f, 1.0f);
    return color;
}

const QColor& themeHairline() {
    static const QColor color = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.07f);
    return color;
}

const QColor& primaryForeground() {
    static const QColor color = QColor::fromRgbF(1.0f, 1.0f, 1.0f);
    return color;
}

const QColor& secondaryForeground() {
    static const QColor color = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.55f);
    return color;
}

const QColor& systemOrange() {
    static const QColor color = QColor::fromRgbF(1.0f, 0.62f, 0.04f);
    return color;
}

const QColor& systemGreen() {
    static const QColor color(48, 209, 88);
    return color;
}

const QColor& systemBlue() {
    static const QColor color(10, 132, 255);
    return color;
}

const QColor& systemPink() {
    static const QColor color(255, 55, 95);
    return color;
}

const QColor& systemPurple() {
    static const QColor color(191, 90, 242);
    return color;
}

const QColor& systemCyan() {
    static const QColor color(100, 210, 255);
    return color;
}

const QColor& systemYellow() {
    static const QColor color(255, 214, 10);
    return color;
}

const QColor& systemGray() {
    static const QColor color(142, 142, 147);
    return color;
}

const QColor& systemRed() {
    static const QColor color(255, 69, 58);
    return color;
}

QColor materialFill(bool translucent) {
    // No blur behind it: dark enough that white text stays legible over any window.
    return QColor::fromRgbF(0.11f, 0.10f, 0.13f, translucent ? 0.82f : 1.0f);
}

QColor themeGlassFill() {
    return whiteAt(0.05);
}

QColor whiteAt(double opacity) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}

// The channels are written as whole numbers from 0 to 255 and the alpha as a fraction from 0 to 1.
QString styleSheetColor(const QColor& color) {
    return QString("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

// Not kept in a static like the fixed colours, so a changed application palette shows the next
// time a caller asks.
QColor systemAccent() {
    return QApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

// QFont takes whole pixels above zero, so pixelSize must be at least 0.5: 0.5 rounds to 1, while
// 0.4 would round to 0.
QFont themeFont(double pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(static_cast<int>(std::lround(pixelSize)));
    font.setWeight(weight);
    return font;
}

}  // namespace drav
