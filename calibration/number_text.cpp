#include "calibration/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace TavoKra {

namespace {

// isspace of the "C" locale: other locales may add bytes above 0x7f.
bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The end of the hexadecimal constant that begins at p, after its 0x: digits
// with at most one period among them, then an exponent if it has a digit; p
// when there is no digit at all. from_chars is given only this much, since
// libstdc++'s takes texts such as p+-3 for an exponent where strtod does not.
const char* endOfHexConstant(const char* p, const char* end) {
    const char* q = p;
    while (q != end && isHexDigit(*q)) ++q;
    bool anyDigit = q != p;
    if (q != end && *q == '.') {
        const char* fraction = ++q;
        while (q != end && isHexDigit(*q)) ++q;
        anyDigit = anyDigit || q != fraction;
    }
    if (!anyDigit) return p;
    if (q != end && (*q == 'p' || *q == 'P')) {
        const char* e = q + 1;
        if (e != end && (*e == '+' || *e == '-')) ++e;
        if (e != end && isDigit(*e)) {
            while (e != end && isDigit(*e)) ++e;
            q = e;
        }
    }
    return q;
}

// A plain decimal of at most 15 digits with no exponent, as tools write
// numbers: its digits as an integer (below 2^53) and the power of ten of its
// fraction (up to 10^15) are both exact doubles, so one division rounds as
// from_chars rounds the text. Anything else gives false and is left to
// from_chars. On success, value is the number and p the end of its text.
bool readShortDecimal(const char* p, const char* end, double& value) {
    static constexpr double powersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    constexpr int maxDigits = 15;
    uint64_t digits = 0;
    int count = 0;
    int fractionDigits = 0;
    bool inFraction = false;
    for (; p != end; ++p) {
        if (isDigit(*p)) {
            if (++count > maxDigits) return false;
            digits = digits * 10 + static_cast<uint64_t>(*p - '0');
            if (inFraction) ++fractionDigits;
        } else if (*p == '.' && !inFraction) {
            inFraction = true;
        } else {
            break;
        }
    }
    if (count == 0 || (p != end && (*p == 'e' || *p == 'E'))) return false;
    value = static_cast<double>(digits) / powersOfTen[fractionDigits];
    return true;
}

}  // namespace

int32_t readInt32(const std::string& text, int32_t defaultValue) {
    // c_str: like strtol, the text ends at its first NUL.
    const char* p = text.c_str();
    while (isCSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!isDigit(*p)) return defaultValue;

    const int64_t limit =
        negative ? -int64_t{std::numeric_limits<int32_t>::min()} : int64_t{std::numeric_limits<int32_t>::max()};
    int64_t magnitude = 0;
    bool tooLarge = false;
    for (; isDigit(*p); ++p) {
        if (tooLarge) continue;  // the digits still belong to the number
        magnitude = magnitude * 10 + (*p - '0');
        tooLarge = magnitude > limit;
    }
    if (tooLarge) return defaultValue;
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

double readDouble(std::string_view text, double defaultValue) {
    // std::from_chars is the locale-free conversion; what strtod accepts
    // around it (white space, a plus sign, the 0x prefix) is handled here.
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end && isCSpace(*p)) ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // from_chars would take a second sign, strtod does not.
    if (p == end || *p == '+' || *p == '-') return defaultValue;

    double value = 0.0;
    std::errc error{};
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // Without a hexadecimal digit after it, only the leading 0 is a number.
        const char* digits = p + 2;
        const char* const constantEnd = endOfHexConstant(digits, end);
        if (constantEnd != digits) error = std::from_chars(digits, constantEnd, value, std::chars_format::hex).ec;
    } else if (!readShortDecimal(p, end, value)) {
        error = std::from_chars(p, end, value, std::chars_format::general).ec;
    }
    if (error != std::errc{}) return defaultValue;
    if (std::fpclassify(value) == FP_SUBNORMAL) return defaultValue;
    return negative ? -value : value;
}

}  // namespace TavoKra
