// What happens when the module is loaded and unloaded.
#include "host/module_config.h"
#include "host/module_handle.h"
#include "host/module_reference.h"

#if defined(_WIN32)

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        moduleHandle = instance;
        // Set before any entry point can read it.
        initDefaultConfig();
    } else if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
        // Reserved is non-null when the process is ending rather than unloading the DLL; the
        // registry destructor then skips joining and freeing.
        processTerminating = true;
    }
    return TRUE;
}

#else

__attribute__((constructor)) static void onLoad() {
    initDefaultConfig();
}

#endif
