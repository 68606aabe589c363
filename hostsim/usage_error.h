// A command line or input the tool cannot use; the text tells the user why.
#ifndef KRA64_HOSTSIM_USAGE_ERROR_H
#define KRA64_HOSTSIM_USAGE_ERROR_H

#include <stdexcept>

namespace hostsim {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace hostsim

#endif
