/*
 * Writes numbers with std::to_chars, which does not depend on the locale, into a buffer sized for
 * the worst case. The buffer is then cut to what was written. Before conversion, NaN and
 * infinities are turned into fixed words. Fixed and significant forms also drop the sign of a
 * result that shows as zero.
 */
#include "cli/number_text.h"

#include <cfloat>
#include <charconv>
#include <cmath>

namespace cli {

namespace {

const char* nonNumberText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return nullptr;
}

template <typename Number, typename... Format>
std::string charsOf(std::size_t room, Number value, Format... format) {
    // to_chars writes no NUL, so the string is shrunk to end at the returned pointer.
    std::string text(room, '\0');
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value, format...);
    text.resize(static_cast<std::size_t>(result.ptr - text.data()));
    return text;
}

// Room for the sign, the point, the exponent and the digits.
constexpr std::size_t shortRoom = 40;

}  // namespace

std::string shortestText(double value) {
    if (const char* text = nonNumberText(value)) return text;
    return charsOf(shortRoom, value);
}

std::string shortestText(float value) {
    if (const char* text = nonNumberText(value)) return text;
    return charsOf(shortRoom, value);
}

std::string fixedText(double value, int decimals) {
    if (const char* text = nonNumberText(value)) return text;
    // Every integer digit of the largest double, the sign, the point and the decimals.
    std::string text = charsOf(static_cast<std::size_t>(DBL_MAX_10_EXP + 3 + (decimals > 0 ? decimals : 0)), value,
                               std::chars_format::fixed, decimals);
    // A negative value that rounds to all zeros loses its sign. Example: -0.001 with 2 decimals
    // gives "-0.00", which becomes "0.00".
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

std::string significantText(double value, int digits) {
    if (const char* text = nonNumberText(value)) return text;
    // Returning early here keeps -0.0 from being written as "-0".
    if (value == 0.0) return "0";
    return charsOf(shortRoom + static_cast<std::size_t>(digits > 0 ? digits : 0), value, std::chars_format::general,
                   digits);
}

}  // namespace cli
