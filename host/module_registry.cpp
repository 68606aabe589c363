#include "host/module_registry.h"

#include "host/module_reference.h"

#include <utility>

ModuleRegistry moduleRegistry;
int32_t nextInstanceId = 12345678;

ModuleRegistry::~ModuleRegistry() {
    if (processTerminating) {
        // The system has ended the capture threads already; joining them or
        // touching their locks could hang. Leave the objects to the process.
        new std::map<int32_t, RegistryEntry>(std::move(entries));
        return;
    }
    for (auto& entry : entries) {
        try {
            entry.second.capture->stop();
        } catch (...) {
        }
    }
}

RegistryEntry* ModuleRegistry::find(int32_t instanceId) {
    auto entry = entries.find(instanceId);
    return entry == entries.end() ? nullptr : &entry->second;
}

void ModuleRegistry::add(int32_t instanceId, RegistryEntry entry) {
    entries[instanceId] = std::move(entry);
    holdModule();
}

void ModuleRegistry::remove(int32_t instanceId) {
    auto entry = entries.find(instanceId);
    if (entry != entries.end()) erase(entry);
}

void ModuleRegistry::removeStartedFrom(const ModuleConfig* record) {
    for (auto entry = entries.begin(); entry != entries.end();) {
        auto next = std::next(entry);
        if (entry->second.startedFrom == record) erase(entry);
        entry = next;
    }
}

void ModuleRegistry::erase(std::map<int32_t, RegistryEntry>::iterator entry) {
    entry->second.capture->stop();
    entries.erase(entry);
    if (entries.empty()) releaseModule();
}
