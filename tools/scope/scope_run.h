// One run of kra64-scope: connect, show or print, record, and at the end
// the summary and the picture. Returns the exit status.
#ifndef KRA64_SCOPE_SCOPE_RUN_H
#define KRA64_SCOPE_SCOPE_RUN_H

#include "scope/scope_options.h"

namespace scope {

int runScope(const ScopeOptions& options);

}  // namespace scope

#endif
