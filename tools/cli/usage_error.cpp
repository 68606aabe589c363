#include "cli/usage_error.h"

#include "cli/line_wrap.h"

namespace cli {

// Puts the program name before the cause, wraps the result with a four-blank indent, and adds the
// help hint line.
std::string usageErrorText(const std::string& program, const std::string& cause) {
    return wrapped(program + ": " + cause, 4) + "\nTry '" + program + " --help'.\n";
}

}  // namespace cli
