// A command line or input a tool cannot use; the text tells the user why.
#ifndef KRA64_CLI_USAGE_ERROR_H
#define KRA64_CLI_USAGE_ERROR_H

#include <stdexcept>
#include <string>

namespace cli {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What every tool writes to standard error for a usage error, wrapped to 80
// columns and ending in a line feed:
//   kra64-cal make: no output file
//   Try 'kra64-cal make --help'.
// program is the name the user typed, with its command if it has one.
std::string usageErrorText(const std::string& program, const std::string& cause);

}  // namespace cli

#endif
