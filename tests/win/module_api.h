// kra64.dll as the host loads it: LoadLibrary beside this program and every
// entry point resolved by its plain and by its decorated export name.
#ifndef KRA64_TESTS_WIN_MODULE_API_H
#define KRA64_TESTS_WIN_MODULE_API_H

#include "hostsim/module_library.h"

#include <windows.h>

#include <string>

struct ModuleApi {
    HMODULE module = nullptr;
    hostsim::EntryPoints entries;

    // Loads the module and checks every pair of export names; false when the
    // module or any entry point is missing.
    bool load();
    void unload();
};

// Folder of this program, with a trailing backslash.
std::string programFolder();

#endif
