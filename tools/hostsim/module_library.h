// A module loaded by path, as the host loads it: the entry points resolved by
// their plain export names, and any export name looked up on request (the
// Windows checks compare the decorated names with the plain ones).
#ifndef KRA64_HOSTSIM_MODULE_LIBRARY_H
#define KRA64_HOSTSIM_MODULE_LIBRARY_H

#include "host/entry_points.h"

#include <stdexcept>
#include <string>

namespace hostsim {

// The module's entry points, named as in the host's interface.
struct EntryPoints {
#define KRA64_ENTRY_POINTER(result, plain, name, bytes, parameters) result(KRA64_CALL* name) parameters = nullptr;
    KRA64_ENTRY_POINTS(KRA64_ENTRY_POINTER)
#undef KRA64_ENTRY_POINTER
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
    // The address exported under the name; null when there is none.
    void* symbol(const char* name) const;

private:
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
