// kra64.dll as the host loads it: LoadLibrary beside this program and every
// entry point resolved by its plain and by its decorated export name.
#ifndef KRA64_TESTS_WIN_MODULE_API_H
#define KRA64_TESTS_WIN_MODULE_API_H

#include <windows.h>

#include <cstdint>
#include <string>

struct ModuleApi {
    using NumPins = uint8_t(__stdcall*)(void*);
    using PinName = void(__stdcall*)(uint8_t, char*);
    using Simulation = void(__stdcall*)(double*, double*, void*);
    using Calculate = void(__stdcall*)(double*, double*, void*, char**);
    using Configure = int(__stdcall*)(void*);

    HMODULE module = nullptr;
    NumPins numInputs = nullptr;
    NumPins numOutputs = nullptr;
    PinName inputName = nullptr;
    PinName outputName = nullptr;
    Simulation simStart = nullptr;
    Calculate calculate = nullptr;
    Simulation simStop = nullptr;
    Configure configure = nullptr;

    // Loads the module and checks every pair of export names; false when the
    // module or any entry point is missing.
    bool load();
    void unload();
};

// Folder of this program, with a trailing backslash.
std::string programFolder();

#endif
