// The running module instances of this process, by instanceId.
//
// Concurrency. Any host thread may call any entry point at any time. Four
// kinds of lock exist, always taken in this order, each released before a
// thread waits for anything:
//   1. the registry's lock (ModuleRegistry::mutex): entries and the Captures
//      winding down;
//   2. the record lock (recordMutex, host/module_config.h): the records in
//      the hosts' blocks and the dialog's copy-back, and the entries too: a
//      change of the entries holds both, so that a step needs this one only;
//   3. a Capture's lock (TavoKra::Capture): its store, settings and error;
//   4. the table of device sessions (capture/device_sessions.h).
// A thread holding one may take a later one, never an earlier one. No lock
// is held across a device call, a file read or a wait for a thread.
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
    // A step's view: the record lock, held while it lives, and the entry of
    // the effective record's instanceId. The entries change only under the
    // record lock too, so the step uses the entry in place and copies none
    // of its owners.
    class Step {
    public:
        Step(const ModuleRegistry& registry, void* userBlock);
        ModuleConfig& record() const { return *record_; }
        // Null if no entry has the record's instanceId.
        const RegistryEntry* entry() const { return entry_; }

    private:
        std::lock_guard<std::mutex> recordLock;
        ModuleConfig* record_;
        const RegistryEntry* entry_ = nullptr;
    };
    void add(int32_t instanceId, RegistryEntry entry);
    // Takes the entries started from this record out and asks their
    // Captures to stop, without waiting: they end by themselves while the
    // registry keeps them.
    void retireStartedFrom(const ModuleConfig* record);
    // Keeps a Capture that no entry holds (a start that failed after it was
    // made) until its threads have ended, without waiting for them. Never
    // throws: should the registry have no room, the Capture lets its threads
    // go by itself.
    void retire(const ModuleConfig* record, std::shared_ptr<TavoKra::Capture> capture) noexcept;
    // Takes the entry out and stops its Capture and the record's Captures
    // still winding down: all are asked first, then each is waited for until
    // it ends, its current library call passes its bound, or
    // Session::answerBound has passed since the stop began. False if one was
    // left behind; the registry keeps it until it ends.
    bool remove(int32_t instanceId, const ModuleConfig* record);
    std::size_t size() const;
    // Lets go of the Captures winding down whose threads have all ended (the
    // registry otherwise does so on its next add or removal); true once it
    // owns no Capture any more.
    bool releaseEnded();

private:
    using Entries = std::map<int32_t, RegistryEntry>;
    struct Retiring {
        const ModuleConfig* record;
        std::shared_ptr<TavoKra::Capture> capture;
    };

    // Under the lock: moves the Captures winding down whose threads have
    // all ended into `ended`, for the caller to release outside the lock.
    void takeEnded(std::vector<std::shared_ptr<TavoKra::Capture>>& ended);
    // Releases Captures no longer owned here (outside the lock), then lets
    // the module go once the registry owns no Capture.
    void release(std::vector<std::shared_ptr<TavoKra::Capture>>& released);

    mutable std::mutex mutex;
    // Changed under both the registry's lock and the record lock, read
    // under either. Constructed and destroyed by hand: at process exit on
    // Windows the entries are left as they are (see the destructor).
    union {
        Entries entries;
    };
    // Captures asked to stop whose threads had not all ended.
    union {
        std::vector<Retiring> retiring;
    };
    // Captures owned here, in entries and retiring. The module holds itself
    // loaded while there are any: their threads run its code.
    std::size_t owned = 0;
};

extern ModuleRegistry moduleRegistry;

// The next CSimStart's instanceId; taken and increased in one step.
int32_t takeInstanceId();

#endif
