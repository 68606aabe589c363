// How pin values and texts are written for people and for CSV files.
#ifndef KRA64_HOSTSIM_PIN_TEXT_H
#define KRA64_HOSTSIM_PIN_TEXT_H

#include <string>

namespace hostsim {

// Fixed-point with the given decimals, no sign on a zero ("0.0", never
// "-0.0"); "nan", "inf" and "-inf" as such.
std::string pinNumber(double value, int decimals = 2);

// A text in double quotes, control characters and quotes escaped C-style.
std::string quotedText(const std::string& text);

// A field for a CSV file: quoted when it holds a comma, quote or line break.
std::string csvField(const std::string& text);

// A value for a CSV file: shortest form that reads back to the same double.
std::string csvNumber(double value);

}  // namespace hostsim

#endif
