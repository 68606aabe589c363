#include "calibration/number_text.h"

#include <charconv>
#include <cmath>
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
    } else {
        error = std::from_chars(p, end, value, std::chars_format::general).ec;
    }
    if (error != std::errc{}) return defaultValue;
    if (std::fpclassify(value) == FP_SUBNORMAL) return defaultValue;
    return negative ? -value : value;
}

}  // namespace TavoKra
