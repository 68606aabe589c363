// What a Capture shares with its capture threads, behind its one lock.
#ifndef KRA64_CAPTURE_CAPTURE_CORE_H
#define KRA64_CAPTURE_CAPTURE_CORE_H

#include "capture/capture.h"
#include "device/device.h"

#include <memory>

#include <string>
#include <vector>

namespace TavoKra {

struct Capture::Core {
    // Settings taken for the device, outside the lock.
    struct PendingSettings {
        bool sensitivity = false;
        int32_t columnSensitivity[matrixSize] = {};
        bool digitalOutput = false;
        int32_t digitalOutputEnableMask = 0;
        int32_t digitalOutputValue = 0;
    };

    Core(std::string bus, std::string address) : bus(std::move(bus)), address(std::move(address)) {}

    bool stopRequested(uint64_t run) const { return currentRun.load() != run; }
    // The thread's share of the work, each in one hold of the lock and only
    // while `run` is current.
    PendingSettings takePendingSettings(uint64_t run);
    // Appends the batch, notes whether frames are overdue, then waits until
    // the running time `until` or a stop request and takes the pending
    // settings: a polling pass's one hold of the lock. False once the thread
    // is asked to stop.
    bool deliverAndWait(uint64_t run, const std::vector<SensorFrame>& batch, bool framesOverdue,
                        RunningClock::Duration until, PendingSettings& pending);
    void deliverError(uint64_t run, const std::string& text);
    // Waits a tick or until asked to stop; false once asked.
    bool pause(uint64_t run);

    // The capture thread's body (capture_thread.cpp): `run` is the number
    // its start gave it; it is asked to stop as soon as currentRun moves on.
    void runThread(uint64_t run, Session& session);
    // Its steps. False if asked to stop while waiting.
    bool waitForEarlierSessions(uint64_t run, Session& session);
    // Finds, opens and configures the device and starts acquisition: the
    // whole sequence, even when a stop is asked meanwhile.
    void connect(Session& session, std::unique_ptr<Device>& device, float& reportedRate);
    void poll(uint64_t run, Session& session, const Device& device, float reportedRate);

    void appendLocked(const std::vector<SensorFrame>& batch);
    void setColumnSensitivityLocked(int32_t column, int32_t sensitivity);
    void setAverageCountLocked(int32_t count);
    const SensorFrame& averageLocked();

    // Lock order: the host's locks (registry, then record) come before this
    // one; only the device-session table's lock may be taken while it is
    // held, and no device call is made.
    std::mutex mutex;
    // Wakes a thread waiting for its next poll when it is asked to stop.
    std::condition_variable wake;
    const float frameRate = 50.0f;
    const std::string bus;
    const std::string address;
    int32_t averageCount = 8;
    int32_t columnSensitivity[matrixSize];  // defaultSensitivity at construction
    bool sensitivityChanged = false;
    int32_t digitalOutputEnableMask = 0;
    int32_t digitalOutputValue = 0;
    bool digitalOutputChanged = false;
    FrameStore frames;
    std::string lastError;
    // The current thread acquires and has had no frame for too long.
    bool framesOverdue = false;
    // Frames came through Capture::appendFrames: the store is fed by hand.
    bool fedByHand = false;
    // Changed under `mutex`, read without it by the threads.
    std::atomic<uint64_t> currentRun{0};

    // The current run's thread; its session is read by steps.
    Worker thread;
    // The current run waits for a stuck session on the device to end before
    // its thread is launched.
    bool launchDeferred = false;
    // Threads asked to stop and not yet joined.
    std::vector<Worker> retired;
};

}  // namespace TavoKra

#endif
