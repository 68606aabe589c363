// A command line or input the tool cannot use: the tools' one usage error.
#ifndef KRA64_HOSTSIM_USAGE_ERROR_H
#define KRA64_HOSTSIM_USAGE_ERROR_H

#include "cli/usage_error.h"

namespace hostsim {

using cli::UsageError;

}  // namespace hostsim

#endif
