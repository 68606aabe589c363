#include "host/module_registry.h"

#include "host/module_reference.h"

#include <chrono>
#include <new>
#include <utility>

ModuleRegistry moduleRegistry;

namespace {

std::atomic<int32_t> nextInstanceId{12345678};

using CapturePtr = std::shared_ptr<TavoKra::Capture>;

// Captures whose threads were left behind when the registry went away: kept
// for good, since those threads still use them.
std::vector<CapturePtr>* keptForGood = nullptr;

// Asks every Capture first and then waits for each until one shared time,
// so that the waits overlap: winding many down takes one bound, not their
// sum, and a thread whose call is past its bound is left at once. Those
// with a thread left behind stay in `captures`; the others are released.
void stopAll(std::vector<CapturePtr>& captures, std::vector<CapturePtr>& stopped) {
    for (const CapturePtr& capture : captures) capture->requestStop();
    const auto giveUp = std::chrono::steady_clock::now() + TavoKra::Session::answerBound;
    std::vector<CapturePtr> leftBehind;
    for (CapturePtr& capture : captures) {
        bool ended = false;
        try {
            ended = capture->stop(giveUp);
        } catch (...) {
        }
        (ended ? stopped : leftBehind).push_back(std::move(capture));
    }
    captures = std::move(leftBehind);
}

}  // namespace

int32_t takeInstanceId() {
    return nextInstanceId.fetch_add(1);
}

ModuleRegistry::ModuleRegistry() {
    new (&entries) Entries();
    new (&retiring) std::vector<Retiring>();
}

ModuleRegistry::~ModuleRegistry() {
    if (processTerminating) {
        // The system has ended the capture threads already, perhaps inside
        // a lock or the heap: joining them, taking a lock or freeing memory
        // could hang. The entries are left to the process.
        return;
    }
    std::vector<CapturePtr> captures;
    for (auto& entry : entries) {
        if (entry.second.capture) captures.push_back(std::move(entry.second.capture));
    }
    for (Retiring& capture : retiring) captures.push_back(std::move(capture.capture));
    std::vector<CapturePtr> stopped;
    stopAll(captures, stopped);
    stopped.clear();
    TavoKra::Capture::joinFinishedThreads();
    // Threads left behind still use their Captures: those are kept for good
    // (the process is ending, or the module stays loaded while they run).
    if (!captures.empty()) keptForGood = new std::vector<CapturePtr>(std::move(captures));
    // No release of the module here: it is being unloaded already.
    retiring.~vector();
    entries.~Entries();
}

std::optional<RegistryEntry> ModuleRegistry::find(int32_t instanceId) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto entry = entries.find(instanceId);
    if (entry == entries.end()) return std::nullopt;
    return entry->second;
}

ModuleRegistry::Step::Step(const ModuleRegistry& registry, void* userBlock)
    : recordLock(recordMutex), record_(&effectiveConfig(userBlock)) {
    // A copy: the packed record's field may sit at any address.
    const int32_t instanceId = record_->instanceId;
    auto entry = registry.entries.find(instanceId);
    if (entry != registry.entries.end()) entry_ = &entry->second;
}

void ModuleRegistry::add(int32_t instanceId, RegistryEntry entry) {
    std::vector<CapturePtr> ended;
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::lock_guard<std::mutex> records(recordMutex);
        if (entry.capture) {
            if (owned++ == 0) holdModule();
        }
        auto existing = entries.find(instanceId);
        if (existing != entries.end()) {
            // Ids are never reused; should one be, the earlier Capture winds
            // down like one of a repeated start.
            if (existing->second.capture) {
                existing->second.capture->requestStop();
                retiring.push_back({existing->second.startedFrom, std::move(existing->second.capture)});
            }
            existing->second = std::move(entry);
        } else {
            entries.emplace(instanceId, std::move(entry));
        }
        takeEnded(ended);
    }
    release(ended);
}

void ModuleRegistry::retireStartedFrom(const ModuleConfig* record) {
    std::vector<CapturePtr> ended;
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::lock_guard<std::mutex> records(recordMutex);
        for (auto entry = entries.begin(); entry != entries.end();) {
            if (entry->second.startedFrom != record) {
                ++entry;
                continue;
            }
            if (CapturePtr& capture = entry->second.capture) {
                capture->requestStop();
                retiring.push_back({record, std::move(capture)});
            }
            entry = entries.erase(entry);
        }
        takeEnded(ended);
    }
    release(ended);
}

void ModuleRegistry::retire(const ModuleConfig* record, CapturePtr capture) noexcept {
    try {
        capture->requestStop();
        std::lock_guard<std::mutex> lock(mutex);
        retiring.reserve(retiring.size() + 1);
        if (owned++ == 0) holdModule();
        retiring.push_back({record, std::move(capture)});
    } catch (...) {
        // Released here, the Capture lets a thread that still runs go.
    }
}

bool ModuleRegistry::remove(int32_t instanceId, const ModuleConfig* record) {
    std::vector<CapturePtr> captures;
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::lock_guard<std::mutex> records(recordMutex);
        auto entry = entries.find(instanceId);
        if (entry != entries.end()) {
            if (entry->second.capture) captures.push_back(std::move(entry->second.capture));
            entries.erase(entry);
        }
        for (auto capture = retiring.begin(); capture != retiring.end();) {
            if (capture->record == record) {
                captures.push_back(std::move(capture->capture));
                capture = retiring.erase(capture);
            } else {
                ++capture;
            }
        }
    }
    std::vector<CapturePtr> stopped;
    stopAll(captures, stopped);
    const bool allEnded = captures.empty();
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (CapturePtr& capture : captures) retiring.push_back({record, std::move(capture)});
        takeEnded(stopped);
    }
    release(stopped);
    return allEnded;
}

std::size_t ModuleRegistry::size() const {
    std::lock_guard<std::mutex> lock(mutex);
    return entries.size();
}

bool ModuleRegistry::releaseEnded() {
    std::vector<CapturePtr> ended;
    {
        std::lock_guard<std::mutex> lock(mutex);
        takeEnded(ended);
    }
    release(ended);
    std::lock_guard<std::mutex> lock(mutex);
    return owned == 0;
}

void ModuleRegistry::takeEnded(std::vector<CapturePtr>& ended) {
    for (auto capture = retiring.begin(); capture != retiring.end();) {
        if (capture->capture->threadsEnded()) {
            ended.push_back(std::move(capture->capture));
            capture = retiring.erase(capture);
        } else {
            ++capture;
        }
    }
}

void ModuleRegistry::release(std::vector<CapturePtr>& released) {
    if (released.empty()) return;
    const std::size_t count = released.size();
    // Releasing joins no thread: those that ended are joined later.
    released.clear();
    std::lock_guard<std::mutex> lock(mutex);
    owned -= count;
    if (owned == 0) {
        // Last: once the module is released, the host may unload it, so no
        // thread may still run its code.
        TavoKra::Capture::joinFinishedThreads();
        releaseModule();
    }
}
