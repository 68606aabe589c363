/*
 * Prepares text and numbers for SVG output. escaped turns the four markup characters into entities
 * and passes every other byte through kept. With printableAscii, kept turns control and non-ASCII
 * bytes into '?'; otherwise it turns control bytes other than tab and newline into a space. number
 * writes a double in fixed notation with the given decimals.
 */
#include "svg/svg_text.h"

#include <cfloat>
#include <charconv>

namespace svg {

namespace {

char kept(unsigned char c, TextBytes bytes) {
    if (bytes == TextBytes::printableAscii) return c < 0x20 || c >= 0x7F ? '?' : static_cast<char>(c);
    return c < 0x20 && c != '\t' && c != '\n' ? ' ' : static_cast<char>(c);
}

}  // namespace

std::string escaped(const std::string& text, TextBytes bytes) {
    std::string out;
    for (const unsigned char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += kept(c, bytes);
        }
    }
    return out;
}

// number(2.5, 2) gives "2.50"; in the buffer size, negative decimals count as none.
std::string number(double value, int decimals) {
    // Room for the sign, every integer digit of the largest double, the point
    // and the decimals.
    std::string text(static_cast<std::size_t>(DBL_MAX_10_EXP + 3 + (decimals > 0 ? decimals : 0)), '\0');
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
    // Cut to the characters that to_chars wrote.
    text.resize(static_cast<std::size_t>(result.ptr - text.data()));
    return text;
}

}  // namespace svg
