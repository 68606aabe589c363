// A command line or input the tool cannot use; the text tells the user why.
#ifndef KRA64_TOOLS_USAGE_ERROR_H
#define KRA64_TOOLS_USAGE_ERROR_H

#include <stdexcept>

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

#endif
