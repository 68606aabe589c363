// Numbers read from attribute text the way strtol (base 10) and strtod read
// them in the "C" locale, whatever locale the host process has set.
#ifndef KRA64_CALIBRATION_NUMBER_TEXT_H
#define KRA64_CALIBRATION_NUMBER_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace TavoKra {

// Leading white space, an optional sign, then decimal digits up to the first
// other character. defaultValue when there is no digit or the value does not
// fit into 32 bits.
int32_t readInt32(const std::string& text, int32_t defaultValue);

// Leading white space, an optional sign, then a decimal or hexadecimal
// floating constant, an infinity or a not-a-number; the rest is ignored.
// defaultValue when nothing converts or on a range error (overflow, or a
// result that underflows into the subnormal range or to zero).
double readDouble(std::string_view text, double defaultValue);

}  // namespace TavoKra

#endif
