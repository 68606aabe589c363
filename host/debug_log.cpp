/*
 * Sends each prefixed log line to the Windows debug output, or to standard error elsewhere.
 */
#include "host/debug_log.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdio>
#endif

void debugLog(const std::string& text) {
    const std::string line = "PL: " + text + "\n";
#if defined(_WIN32)
    OutputDebugStringA(line.c_str());
#else
    std::fputs(line.c_str(), stderr);
#endif
}
