/*
 * Holds one extra reference to the module's own binary while capture threads run; holdModule takes
 * it once and releaseModule drops it, each doing nothing when repeated.
 */
#include "host/module_reference.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

bool processTerminating = false;

namespace {

#if defined(_WIN32)
HMODULE heldModule = nullptr;
#else
void* heldModule = nullptr;
#endif

}  // namespace

void holdModule() {
    if (heldModule != nullptr) return;
#if defined(_WIN32)
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&holdModule), &heldModule);
#else
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&holdModule), &info) != 0 && info.dli_fname != nullptr) {
        // RTLD_NOLOAD only finds the already loaded library, raising its reference count without
        // loading anything.
        heldModule = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    }
#endif
}

void releaseModule() {
    if (heldModule == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(heldModule);
#else
    dlclose(heldModule);
#endif
    heldModule = nullptr;
}
