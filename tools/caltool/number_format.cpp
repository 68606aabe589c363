/*
 * Converts floats to the shortest text that the module's loader reads back to the same bits, and
 * reads decimals and integers the same way in every locale through std::to_chars and
 * std::from_chars. The parsers trim blanks and accept one leading plus, which from_chars alone
 * refuses. isOutOfRangeNumber separates a well-formed number that a double cannot hold from text
 * that is no number, so callers can word their errors differently.
 */
#include "caltool/number_format.h"

#include "calibration/number_text.h"
#include "cli/number_text.h"
#include "numeric/checked_cast.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

namespace caltool {

namespace {

// Comparing bit patterns keeps 0.0f and -0.0f apart, which == would treat as equal.
uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::string_view trimmed(std::string_view text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    // All-blank text becomes empty, which every parser below refuses.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Room for the sign, the point, the exponent and the digits.
constexpr std::size_t shortRoom = 40;

// What the loader makes of an attribute text: read as a double, then narrowed.
bool readsBackAs(const std::string& text, float value) {
    // The NaN default marks text that readDouble cannot read. appendFloatText calls this only for
    // finite values, so NaN here means failure.
    const double read = TavoKra::readDouble(text, std::numeric_limits<double>::quiet_NaN());
    if (std::isnan(read)) return false;
    // A double that checkedCast will not narrow counts as not reading back.
    try {
        return bitsOf(TavoKra::checkedCast<float>(read)) == bitsOf(value);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void appendFloatText(std::string& text, float value) {
    if (std::isnan(value)) {
        text += "nan";
        return;
    }
    if (std::isinf(value)) {
        text += value < 0 ? "-inf" : "inf";
        return;
    }
    // The shortest text for a float is read back through a double here; the
    // double rounding that can bring lands on a neighbour in rare cases, and
    // the double's own shortest text is exact then.
    char digits[shortRoom];
    // to_chars without a precision gives the shortest float text. If the loader's double step
    // lands on a neighbour, the double's shortest text is used instead, and that text is exact for
    // this float's value.
    std::size_t length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    if (!readsBackAs(std::string(digits, length), value)) {
        length = static_cast<std::size_t>(
            std::to_chars(digits, digits + sizeof digits, static_cast<double>(value)).ptr - digits);
    }
    text.append(digits, length);
}

std::string floatText(float value) {
    std::string text;
    appendFloatText(text, value);
    return text;
}

std::string shortText(double value, int digits) {
    return cli::significantText(value, digits);
}

std::optional<double> parseNumber(std::string_view text) {
    std::string_view number = trimmed(text);
    // The special words must match exactly after trimming: "Inf" and "+nan" are refused.
    if (number == "nan" || number == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (number == "inf" || number == "+inf") return std::numeric_limits<double>::infinity();
    if (number == "-inf") return -std::numeric_limits<double>::infinity();
    // from_chars refuses '+', so one plus is dropped here. "++1" and "+-1" are refused, which
    // allows only one sign; "+2.5" gives 2.5.
    if (!number.empty() && number[0] == '+') {
        number.remove_prefix(1);
        if (!number.empty() && (number[0] == '+' || number[0] == '-')) return std::nullopt;
    }
    if (number.empty() || number[0] == '+') return std::nullopt;
    double value = 0.0;
    const char* const end = number.data() + number.size();
    // The general format takes both "1500" and "1.5e3". ptr must reach the end, so "1.5x" and
    // "1,5" are refused. A value out of range fails here too.
    const auto result = std::from_chars(number.data(), end, value, std::chars_format::general);
    if (result.ec != std::errc{} || result.ptr != end) return std::nullopt;
    return value;
}

bool isOutOfRangeNumber(std::string_view text) {
    std::string_view number = trimmed(text);
    if (!number.empty() && number[0] == '+') number.remove_prefix(1);
    if (number.empty() || number[0] == '+') return false;
    double value = 0.0;
    const char* const end = number.data() + number.size();
    const auto result = std::from_chars(number.data(), end, value, std::chars_format::general);
    // This is true only for whole, well-formed text whose value from_chars cannot hold, such as
    // "1e400". Malformed text gives false.
    return result.ec == std::errc::result_out_of_range && result.ptr == end;
}

std::optional<int> parseInteger(std::string_view text) {
    std::string_view number = trimmed(text);
    if (!number.empty() && number[0] == '+') {
        number.remove_prefix(1);
        if (!number.empty() && (number[0] == '+' || number[0] == '-')) return std::nullopt;
    }
    if (number.empty()) return std::nullopt;
    int value = 0;
    const char* const end = number.data() + number.size();
    // The base is 10. A value beyond int reports out of range and is refused, and "3.0" stops at
    // the period and is refused as well.
    const auto result = std::from_chars(number.data(), end, value);
    if (result.ec != std::errc{} || result.ptr != end) return std::nullopt;
    return value;
}

}  // namespace caltool
