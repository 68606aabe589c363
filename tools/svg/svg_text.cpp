/*
 * Escapes text for SVG and formats numbers: the four XML-special characters become entities, and
 * every other byte goes through kept under the chosen TextBytes.
 */
#include "svg/svg_text.h"

#include "cli/number_text.h"

namespace svg {

namespace {

char kept(unsigned char c, TextBytes bytes) {
    // Here tab and line feed also become '?', as does every byte from 0x7F up.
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

std::string number(double value, int decimals) {
    return cli::fixedText(value, decimals);
}

}  // namespace svg
