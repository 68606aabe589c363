// The program's texts are 8-bit texts of the system, as the module's are:
// UTF-8 on Linux, the ANSI code page on Windows. These are the two places
// where they meet the system's wide texts.
#ifndef KRA64_CALTOOL_SYSTEM_TEXT_H
#define KRA64_CALTOOL_SYSTEM_TEXT_H

#include <cstdio>
#include <string>
#include <vector>

namespace caltool {

// The command line after the program name. On Windows it is taken from the
// wide command line; an argument that the code page cannot hold is refused
// with a UsageError, since the module could not open such a path either.
std::vector<std::string> programArguments(int argc, char** argv);

// The text as UTF-8 (for the plot): converted from the code page on
// Windows; on Linux bytes that are no UTF-8 become U+FFFD.
std::string utf8FromSystem(const std::string& text);

// Writes text to stream; a Windows console gets it converted, so that
// non-ASCII names show as they are.
void writeText(std::FILE* stream, const std::string& text);

}  // namespace caltool

#endif
