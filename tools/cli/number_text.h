// Numbers as the tools write them, the same in every locale: "nan", "inf"
// and "-inf" for the values that are no numbers.
#ifndef KRA64_CLI_NUMBER_TEXT_H
#define KRA64_CLI_NUMBER_TEXT_H

#include <string>

namespace cli {

// The shortest text that reads back as exactly this value, sign of zero
// included.
std::string shortestText(double value);
std::string shortestText(float value);

// Fixed-point with that many decimals, as "%.*f" writes it in the C locale,
// whatever the magnitude; a value that rounds to zero is written without a
// sign ("0.0", never "-0.0").
std::string fixedText(double value, int decimals);

// At most that many significant digits, as "%.*g" writes it ("10000000", not
// "1e+07", up to the digits given); zero without a sign.
std::string significantText(double value, int digits);

}  // namespace cli

#endif
