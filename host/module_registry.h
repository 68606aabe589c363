// The running module instances of this process, by instanceId.
#ifndef KRA64_HOST_MODULE_REGISTRY_H
#define KRA64_HOST_MODULE_REGISTRY_H

#include "calibration/frame_calibrator.h"
#include "capture/capture.h"
#include "host/module_config.h"

#include <cstdint>
#include <map>
#include <memory>

struct RegistryEntry {
    std::shared_ptr<TavoKra::Capture> capture;
    std::shared_ptr<TavoKra::FrameCalibrator> calibrator;
    // The effective record whose CSimStart made this entry.
    const ModuleConfig* startedFrom = nullptr;
};

class ModuleRegistry {
public:
    ModuleRegistry() = default;
    ~ModuleRegistry();
    ModuleRegistry(const ModuleRegistry&) = delete;
    ModuleRegistry& operator=(const ModuleRegistry&) = delete;

    // nullptr when there is no entry.
    RegistryEntry* find(int32_t instanceId);
    void add(int32_t instanceId, RegistryEntry entry);
    // Stops the entry's Capture, then removes the entry.
    void remove(int32_t instanceId);
    // Winds down every entry that was started from this record.
    void removeStartedFrom(const ModuleConfig* record);
    std::size_t size() const { return entries.size(); }

private:
    void erase(std::map<int32_t, RegistryEntry>::iterator entry);

    std::map<int32_t, RegistryEntry> entries;
};

extern ModuleRegistry moduleRegistry;
extern int32_t nextInstanceId;

#endif
