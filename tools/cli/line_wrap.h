// Lines that fit the 80 columns of a terminal.
#ifndef KRA64_CLI_LINE_WRAP_H
#define KRA64_CLI_LINE_WRAP_H

#include <cstddef>
#include <string>

namespace cli {

// The widest line the tools write: the 80 columns of a terminal.
constexpr std::size_t lineWidth = 80;

// The line (without its line feed) broken at blanks into lines of at most
// width characters, each one after the first indented by indent blanks; a
// word longer than a line stays whole. The lines are joined by line feeds.
std::string wrapped(const std::string& line, std::size_t indent, std::size_t width = lineWidth);

}  // namespace cli

#endif
