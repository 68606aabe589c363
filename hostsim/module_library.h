// A module loaded by path, with the host interface's entry points resolved
// by their plain export names.
#ifndef KRA64_HOSTSIM_MODULE_LIBRARY_H
#define KRA64_HOSTSIM_MODULE_LIBRARY_H

#include "host/entry_points.h"

#include <stdexcept>
#include <string>

namespace hostsim {

struct EntryPoints {
    decltype(&CNumInputsEx) numInputsEx = nullptr;
    decltype(&CNumOutputsEx) numOutputsEx = nullptr;
    decltype(&GetInputName) getInputName = nullptr;
    decltype(&GetOutputName) getOutputName = nullptr;
    decltype(&CSimStart) simStart = nullptr;
    decltype(&CCalculateEx) calculateEx = nullptr;
    decltype(&CSimStop) simStop = nullptr;
    decltype(&CConfigure) configure = nullptr;
};

// The module cannot be loaded or lacks an entry point.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ModuleLibrary {
public:
    // Throws LoadError.
    explicit ModuleLibrary(const std::string& path);
    // Unloads the module: every component must have been stopped.
    ~ModuleLibrary();

    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    const EntryPoints& entryPoints() const { return entries; }
    const std::string& path() const { return libraryPath; }

private:
    void* resolve(const char* name);

    std::string libraryPath;
    void* handle = nullptr;
    EntryPoints entries;
};

// The module's file name on this platform.
const char* moduleFileName();

// The folder of the running executable, with a trailing separator; empty
// when it cannot be found.
std::string executableFolder();

}  // namespace hostsim

#endif
