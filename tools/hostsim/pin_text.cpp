/*
 * Turns pin values into text: the numbers come from the cli number helpers, quotedText escapes
 * texts for readable log lines, and csvField quotes texts in the CSV manner.
 */
#include "hostsim/pin_text.h"

#include "cli/number_text.h"

#include <cstdio>

namespace hostsim {

std::string pinNumber(double value, int decimals) {
    return cli::fixedText(value, decimals);
}

std::string quotedText(const std::string& text) {
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            // Example: a tab, byte 0x09, becomes \x09, so one control character never breaks a
            // line.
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
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // CSV escapes a quote by doubling it, so a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string csvNumber(double value) {
    return cli::shortestText(value);
}

}  // namespace hostsim
