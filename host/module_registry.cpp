#include "host/module_registry.h"

#include "host/module_reference.h"

#include <new>
#include <utility>

ModuleRegistry moduleRegistry;

namespace {

std::atomic<int32_t> nextInstanceId{12345678};

}  // namespace

int32_t takeInstanceId() {
    return nextInstanceId.fetch_add(1);
}

ModuleRegistry::ModuleRegistry() {
    new (&entries) Entries();
}

ModuleRegistry::~ModuleRegistry() {
    if (processTerminating) {
        // The system has ended the capture threads already, perhaps inside
        // a lock or the heap: joining them, taking a lock or freeing memory
        // could hang. The entries are left to the process.
        return;
    }
    std::vector<RegistryEntry> removed;
    for (auto& entry : entries) removed.push_back(std::move(entry.second));
    entries.clear();
    // No release of the module here: it is being unloaded already.
    stopAll(removed);
    entries.~Entries();
}

std::optional<RegistryEntry> ModuleRegistry::find(int32_t instanceId) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto entry = entries.find(instanceId);
    if (entry == entries.end()) return std::nullopt;
    return entry->second;
}

void ModuleRegistry::add(int32_t instanceId, RegistryEntry entry) {
    std::vector<RegistryEntry> replaced;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (entry.capture) {
            if (running++ == 0) holdModule();
        }
        auto existing = entries.find(instanceId);
        if (existing != entries.end()) {
            replaced.push_back(std::move(existing->second));
            existing->second = std::move(entry);
        } else {
            entries.emplace(instanceId, std::move(entry));
        }
    }
    windDown(replaced);
}

void ModuleRegistry::remove(int32_t instanceId) {
    std::vector<RegistryEntry> removed;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto entry = entries.find(instanceId);
        if (entry == entries.end()) return;
        removed.push_back(std::move(entry->second));
        entries.erase(entry);
    }
    windDown(removed);
}

void ModuleRegistry::removeStartedFrom(const ModuleConfig* record) {
    std::vector<RegistryEntry> removed;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto entry = entries.begin(); entry != entries.end();) {
            if (entry->second.startedFrom == record) {
                removed.push_back(std::move(entry->second));
                entry = entries.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    windDown(removed);
}

std::size_t ModuleRegistry::size() const {
    std::lock_guard<std::mutex> lock(mutex);
    return entries.size();
}

std::size_t ModuleRegistry::stopAll(std::vector<RegistryEntry>& removed) {
    // All asked first, so that the waits overlap: winding down many entries
    // takes the longest device call among them, not their sum.
    for (RegistryEntry& entry : removed) {
        if (entry.capture) entry.capture->requestStop();
    }
    std::size_t stopped = 0;
    for (RegistryEntry& entry : removed) {
        if (!entry.capture) continue;
        try {
            entry.capture->stop();
        } catch (...) {
        }
        ++stopped;
    }
    return stopped;
}

void ModuleRegistry::windDown(std::vector<RegistryEntry>& removed) {
    const std::size_t stopped = stopAll(removed);
    if (stopped == 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    running -= stopped;
    // Last: once the module is released, the host may unload it.
    if (running == 0) releaseModule();
}
