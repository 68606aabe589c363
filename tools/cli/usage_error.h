// A command line or input a tool cannot use; the text tells the user why.
#ifndef KRA64_CLI_USAGE_ERROR_H
#define KRA64_CLI_USAGE_ERROR_H

#include <stdexcept>

namespace cli {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace cli

#endif
