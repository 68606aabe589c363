// Whether the output is a terminal, and making it follow cursor escapes.
#ifndef KRA64_HOSTSIM_TERMINAL_H
#define KRA64_HOSTSIM_TERMINAL_H

#include <cstdio>

namespace hostsim {

bool isTerminal(std::FILE* stream);

// Windows consoles follow escape sequences only when asked to; false when
// the console refuses.
bool enableTerminalEscapes(std::FILE* stream);

}  // namespace hostsim

#endif
