// The running module instances of this process, by instanceId.
//
// Any host thread may call any entry point, so the registry has its own
// lock. It is held only to look entries up, add and take them out: stopping
// a Capture (which waits for its thread) happens outside it.
#ifndef KRA64_HOST_MODULE_REGISTRY_H
#define KRA64_HOST_MODULE_REGISTRY_H

#include "calibration/frame_calibrator.h"
#include "capture/capture.h"
#include "host/module_config.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct RegistryEntry {
    // Empty for a start that failed.
    std::shared_ptr<TavoKra::Capture> capture;
    std::shared_ptr<TavoKra::FrameCalibrator> calibrator;
    // The effective record whose CSimStart made this entry.
    const ModuleConfig* startedFrom = nullptr;
    // Why the start failed: steps show it until the next start or stop.
    std::string startError;
};

class ModuleRegistry {
public:
    ModuleRegistry();
    ~ModuleRegistry();
    ModuleRegistry(const ModuleRegistry&) = delete;
    ModuleRegistry& operator=(const ModuleRegistry&) = delete;

    // A copy, which keeps the entry's objects alive while the caller uses
    // them even if another thread removes the entry meanwhile.
    std::optional<RegistryEntry> find(int32_t instanceId) const;
    void add(int32_t instanceId, RegistryEntry entry);
    // Takes the entry out, then stops its Capture.
    void remove(int32_t instanceId);
    // Winds down every entry that was started from this record.
    void removeStartedFrom(const ModuleConfig* record);
    std::size_t size() const;

private:
    using Entries = std::map<int32_t, RegistryEntry>;

    // Stops the Captures of entries already taken out, outside the lock;
    // returns how many there were.
    static std::size_t stopAll(std::vector<RegistryEntry>& removed);
    // stopAll, then lets the module go once no Capture runs.
    void windDown(std::vector<RegistryEntry>& removed);

    mutable std::mutex mutex;
    // Constructed and destroyed by hand: at process exit on Windows the
    // entries are left as they are (see the destructor).
    union {
        Entries entries;
    };
    // Captures added and not yet stopped. The module holds itself loaded
    // while there are any.
    std::size_t running = 0;
};

extern ModuleRegistry moduleRegistry;

// The next CSimStart's instanceId; taken and increased in one step.
int32_t takeInstanceId();

#endif
