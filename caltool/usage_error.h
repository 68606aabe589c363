// A command line the program cannot use; the text tells the user why.
#ifndef KRA64_CALTOOL_USAGE_ERROR_H
#define KRA64_CALTOOL_USAGE_ERROR_H

#include <stdexcept>

namespace caltool {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace caltool

#endif
