/*
 * Turns pin values and texts into printable strings: numbers with a fixed count of decimals for
 * display, texts in quotes with backslash escapes, and fields and numbers for CSV recordings.
 */
#include "hostsim/pin_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace hostsim {

std::string pinNumber(double value, int decimals) {
    // Not-a-number and the infinities get fixed words rather than whatever snprintf prints for
    // them.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string quotedText(const std::string& text) {
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            quoted += escape;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

std::string csvField(const std::string& text) {
    // A field without comma, quote, CR or LF goes out bare; any other is quoted with inner quotes
    // doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string csvNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char text[64];
    // Seventeen significant digits always read back as the same double, so this is the fallback
    // when no shorter form does.
    std::snprintf(text, sizeof text, "%.17g", value);
    // Most readings are short: use the shortest form that reads back equal.
    for (int digits = 6; digits < 17; ++digits) {
        char shorter[64];
        std::snprintf(shorter, sizeof shorter, "%.*g", digits, value);
        if (std::strtod(shorter, nullptr) == value) return shorter;
    }
    return text;
}

}  // namespace hostsim
