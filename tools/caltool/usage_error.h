// A command line the program cannot use: the tools' one usage error.
#ifndef KRA64_CALTOOL_USAGE_ERROR_H
#define KRA64_CALTOOL_USAGE_ERROR_H

#include "cli/usage_error.h"

namespace caltool {

using cli::UsageError;

}  // namespace caltool

#endif
