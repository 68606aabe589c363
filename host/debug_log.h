// The module's debug log: "PL: " + text + line feed on the system debug
// output (standard error where there is none).
#ifndef KRA64_HOST_DEBUG_LOG_H
#define KRA64_HOST_DEBUG_LOG_H

#include <string>

void debugLog(const std::string& text);

#endif
