/*
 * Tells whether a stdio stream goes to a terminal and, on Windows, switches its console to follow
 * escape sequences; elsewhere terminals are taken to follow them already.
 */
#include "hostsim/terminal.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace hostsim {

#if defined(_WIN32)

bool isTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

bool enableTerminalEscapes(std::FILE* stream) {
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return false;
    // ENABLE_VIRTUAL_TERMINAL_PROCESSING, missing from older SDK headers.
    const DWORD virtualTerminal = 0x0004;
    // The flag is ORed into the current mode, so the console's other settings stay.
    return SetConsoleMode(console, mode | virtualTerminal) != 0;
}

#else

bool isTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

bool enableTerminalEscapes(std::FILE*) {
    return true;
}

#endif

}  // namespace hostsim
