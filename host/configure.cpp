// CConfigure where no dialog can be shown: the record is initialised as the
// dialog would, and the failure value of the dialog box call is returned.
#if !defined(_WIN32)

#include "host/debug_log.h"
#include "host/entry_points.h"
#include "host/module_config.h"

extern "C" int KRA64_CALL CConfigure(void* userBlock) {
    debugLog("CConfigure()");
    if (userBlock != nullptr) initialiseBlock(userBlock);
    return -1;
}

#endif
