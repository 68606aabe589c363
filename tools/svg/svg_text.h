// Text and numbers as an SVG picture holds them, the same in every locale.
#ifndef KRA64_SVG_SVG_TEXT_H
#define KRA64_SVG_SVG_TEXT_H

#include <string>

namespace svg {

// What becomes of the bytes XML 1.0 cannot hold as they are.
enum class TextBytes {
    // The text is UTF-8: kept, but control characters other than tab and
    // line feed become spaces.
    utf8,
    // The text may be in any encoding: only printable ASCII is kept, every
    // other byte becomes '?'.
    printableAscii,
};

// The text with & < > " escaped, for element content and attribute values.
std::string escaped(const std::string& text, TextBytes bytes);

// The value with that many decimals, as "%.*f" writes it in the C locale,
// whatever its magnitude; no sign on a zero.
std::string number(double value, int decimals);

}  // namespace svg

#endif
