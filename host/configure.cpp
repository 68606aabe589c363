// CConfigure where no dialog can be shown (the build takes this file instead
// of config_dialog.cpp off Windows): the record is initialised as the dialog
// would, and the failure value of the dialog box call is returned.
#include "host/debug_log.h"
#include "host/entry_points.h"
#include "host/module_config.h"

extern "C" int KRA64_CALL CConfigure(void* userBlock) {
    debugLog("CConfigure()");
    if (userBlock != nullptr) initialiseBlock(userBlock);
    return -1;
}
