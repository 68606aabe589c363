/*
 * Loads the module from the executable's folder. A LoadError becomes a failed check carrying its
 * message. Each entry in entryPointExports is then looked up under both names, and every pair is
 * checked even after a failure, so all faults show. Any missing or differing export releases the
 * library and returns null.
 */
#include "load_module.h"

#include "check.h"

#include <string>

std::unique_ptr<hostsim::ModuleLibrary> loadModule() {
    const std::string path = hostsim::executableFolder() + hostsim::moduleFileName();
    std::unique_ptr<hostsim::ModuleLibrary> module;
    std::string failure;
    try {
        module = std::make_unique<hostsim::ModuleLibrary>(path);
    } catch (const hostsim::LoadError& error) {
        failure = error.what();
    }
    CHECK_MSG(module != nullptr, "load " + path + ": " + failure);
    if (module == nullptr) return nullptr;

    bool ok = true;
    for (const EntryPointExport& entry : entryPointExports) {
        const void* plain = module->symbol(entry.plainName);
        const void* decorated = module->symbol(entry.decoratedName);
        CHECK_MSG(plain != nullptr, std::string("export ") + entry.plainName);
        CHECK_MSG(decorated != nullptr, std::string("export ") + entry.decoratedName);
        CHECK_MSG(plain == decorated,
                  std::string(entry.plainName) + " and " + entry.decoratedName + " are one function");
        ok = ok && plain != nullptr && plain == decorated;
    }
    if (!ok) module.reset();
    return module;
}
