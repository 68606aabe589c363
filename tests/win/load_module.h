// kra64.dll beside this program, loaded as the host loads it.
#ifndef KRA64_TESTS_WIN_LOAD_MODULE_H
#define KRA64_TESTS_WIN_LOAD_MODULE_H

#include "hostsim/module_library.h"

#include <memory>

// Checks every entry point under its plain and its decorated export name;
// null when the module or an export is missing.
std::unique_ptr<hostsim::ModuleLibrary> loadModule();

#endif
