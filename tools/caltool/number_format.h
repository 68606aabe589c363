// Numbers as text, the same in every locale.
#ifndef KRA64_CALTOOL_NUMBER_FORMAT_H
#define KRA64_CALTOOL_NUMBER_FORMAT_H

#include <optional>
#include <string>
#include <string_view>

namespace caltool {

// The shortest text that the module's loader reads back (to a double, then
// narrowed to single precision) as exactly this float, sign of zero
// included. "nan" for a not-a-number, "inf"/"-inf" for infinities.
std::string floatText(float value);
// The same text appended to text.
void appendFloatText(std::string& text, float value);

// A value for people to read: at most `digits` significant digits.
std::string shortText(double value, int digits = 6);

// The whole text as a decimal number with a period (white space around it
// allowed; "nan", "inf" and "-inf" too). Empty when it is anything else.
std::optional<double> parseNumber(std::string_view text);

// Whether the whole text is a decimal number beyond the double range (in
// magnitude, or so small that it underflows).
bool isOutOfRangeNumber(std::string_view text);

// The whole text as a decimal integer; empty when it is anything else or
// does not fit 32 bits.
std::optional<int> parseInteger(std::string_view text);

}  // namespace caltool

#endif
