/*
 * Loads kra64.dll with LoadLibraryA from the program's own folder and fills entries with eight
 * functions. Each one is resolved under its plain and its decorated name, and every lookup records
 * checks. load() goes on after a failed lookup, so all missing names are reported, and returns
 * false if any failed. unload() frees the handle and clears it, so calling it again does nothing.
 */
#include "module_api.h"

#include "check.h"

namespace {

template <typename Function>
bool resolve(HMODULE module, const char* plain, const char* decorated, Function& target) {
    FARPROC plainAddress = GetProcAddress(module, plain);
    FARPROC decoratedAddress = GetProcAddress(module, decorated);
    CHECK_MSG(plainAddress != nullptr, std::string("export ") + plain);
    CHECK_MSG(decoratedAddress != nullptr, std::string("export ") + decorated);
    CHECK_MSG(plainAddress == decoratedAddress, std::string(plain) + " and " + decorated + " are one function");
    // The pointer is stored even when the checks fail. Only the return value tells whether it may
    // be called.
    target = reinterpret_cast<Function>(reinterpret_cast<void*>(plainAddress));
    return plainAddress != nullptr && plainAddress == decoratedAddress;
}

}  // namespace

std::string programFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // The string takes exactly the length that GetModuleFileNameA reports. A path with no slash
    // gives an empty folder.
    std::string folder(path, length);
    const std::size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

bool ModuleApi::load() {
    const std::string path = programFolder() + "kra64.dll";
    module = LoadLibraryA(path.c_str());
    CHECK_MSG(module != nullptr, "LoadLibrary " + path + " (error " + std::to_string(GetLastError()) + ")");
    if (module == nullptr) return false;
    bool ok = true;
    ok &= resolve(module, "CNumInputsEx", "_NumInputsEx@4", entries.numInputsEx);
    ok &= resolve(module, "CNumOutputsEx", "_NumOutputsEx@4", entries.numOutputsEx);
    ok &= resolve(module, "GetInputName", "_GetInputName@8", entries.getInputName);
    ok &= resolve(module, "GetOutputName", "_GetOutputName@8", entries.getOutputName);
    ok &= resolve(module, "CSimStart", "_CSimStart@12", entries.simStart);
    ok &= resolve(module, "CCalculateEx", "_CCalculateEx@16", entries.calculateEx);
    ok &= resolve(module, "CSimStop", "_CSimStop@12", entries.simStop);
    ok &= resolve(module, "CConfigure", "_CConfigure@4", entries.configure);
    return ok;
}

void ModuleApi::unload() {
    if (module != nullptr) FreeLibrary(module);
    module = nullptr;
}
