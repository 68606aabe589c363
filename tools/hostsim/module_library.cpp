/*
 * Loads the module with the platform's dynamic loader and resolves each entry point listed by
 * KRA64_ENTRY_POINTS into an EntryPoints table. The library stays loaded until destruction. The
 * constructor opens the library first and closes it again if an entry point is absent, so a thrown
 * LoadError leaves nothing loaded. Free helpers give the module's file name on this platform and
 * the folder of the running executable.
 */
#include "hostsim/module_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

#include <cstring>
#include <vector>

namespace hostsim {

namespace {

// ---- the platform's loader --------------------------------------------------
#if defined(_WIN32)

void* openLibrary(const std::string& path) {
    void* library = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (library == nullptr) {
        throw LoadError("cannot load module " + path + ": Windows error " + std::to_string(GetLastError()));
    }
    return library;
}

void closeLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}

void* findSymbol(void* library, const char* name) {
    FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name);
    void* address;
    // FARPROC is a function pointer and the table wants void*; copying the bytes converts one to
    // the other without a cast between function and object pointers, and the assertion guarantees
    // the sizes match.
    static_assert(sizeof symbol == sizeof address, "");
    std::memcpy(&address, &symbol, sizeof address);
    return address;
}

#else

void* openLibrary(const std::string& path) {
    // A bare name would be looked up on the library search path: load the
    // file that was named.
    const std::string target = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW binds the module's undefined symbols at load, so a missing dependency fails here
    // rather than at a first call; RTLD_LOCAL keeps its symbols from resolving later loads.
    void* library = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror can return null, hence the fallback text.
        const char* reason = dlerror();
        throw LoadError("cannot load module " + path + ": " + (reason != nullptr ? reason : "unknown error"));
    }
    return library;
}

void closeLibrary(void* library) {
    dlclose(library);
}

void* findSymbol(void* library, const char* name) {
    return dlsym(library, name);
}

#endif
// -----------------------------------------------------------------------------

template <typename Function>
void take(Function& target, void* symbol) {
    static_assert(sizeof(Function) == sizeof(void*), "entry points are plain function pointers");
    // The same byte copy turns the void* from findSymbol into the typed function pointer of an
    // EntryPoints member.
    std::memcpy(&target, &symbol, sizeof target);
}

}  // namespace

ModuleLibrary::ModuleLibrary(const std::string& path) : libraryPath(path), handle(openLibrary(path)) {
    // Members initialise in declaration order, libraryPath before handle, so the library is open
    // and libraryPath is set before any lookup or error message.
    const auto resolve = [this](auto& target, const char* name) {
        void* address = symbol(name);
        if (address == nullptr) {
            // A destructor does not run when its constructor throws, so the handle is closed here
            // before the throw.
            closeLibrary(handle);
            throw LoadError("module " + libraryPath + " has no entry point " + name);
        }
        take(target, address);
    };
// The macro expands to one resolve call per entry point, each looked up by its plain export name
// and stored in the member of the host's name.
#define KRA64_RESOLVE_ENTRY_POINT(result, plain, name, bytes, parameters) resolve(entries.name, #plain);
    KRA64_ENTRY_POINTS(KRA64_RESOLVE_ENTRY_POINT)
#undef KRA64_RESOLVE_ENTRY_POINT
}

ModuleLibrary::~ModuleLibrary() {
    closeLibrary(handle);
}

void* ModuleLibrary::symbol(const char* name) const {
    return findSymbol(handle, name);
}

#if defined(_WIN32)

const char* moduleFileName() {
    return "kra64.dll";
}

std::string executableFolder() {
    std::vector<char> buffer(32768);
    const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A length equal to the buffer size means the path was truncated; that and zero both give an
    // empty result.
    if (length == 0 || length >= buffer.size()) return std::string();
    const std::string path(buffer.data(), length);
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

#else

const char* moduleFileName() {
    return "libkra64.so";
}

std::string executableFolder() {
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink writes no terminating null, so one byte is held back and the returned length bounds
    // the string.
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return std::string();
    const std::string path(buffer.data(), static_cast<std::size_t>(length));
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

#endif

}  // namespace hostsim
