// Whether the output is a terminal, and making it follow cursor escapes.
#ifndef KRA64_TOOLS_TERMINAL_H
#define KRA64_TOOLS_TERMINAL_H

#include <cstdio>

bool isTerminal(std::FILE* stream);

// Windows consoles follow escape sequences only when asked to; false when
// the console refuses.
bool enableTerminalEscapes(std::FILE* stream);

#endif
