// The acquisition engine of one running module instance: a capture thread
// that polls the device, and the frame store it fills.
#ifndef KRA64_CAPTURE_CAPTURE_H
#define KRA64_CAPTURE_CAPTURE_H

#include "capture/frame_store.h"
#include "capture/sensor_frame.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TavoKra {

class Capture {
public:
    // While the host does not step, the thread keeps appending; the store
    // keeps at most max(averageCount, this) newest frames.
    static constexpr std::size_t maxStoredFrames = 4096;
    // The largest averaging count (about 22 minutes at 50 frames per
    // second): a larger "Average" averages over this many newest frames, so
    // the store and the time of a step stay bounded.
    static constexpr int32_t maxAverageCount = 65536;

    Capture(const std::string& bus, const std::string& address);
    ~Capture();

    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Asks a running thread to stop and launches a new one at once. The old
    // thread ends by itself after the device call it is in; nothing it does
    // from then on reaches this Capture.
    void start();
    // Asks every thread to stop and waits for them: the device call in
    // progress and, once acquiring, the stop of acquisition.
    void stop();
    // Asks every thread to stop without waiting; stop still has to follow.
    // Lets an owner of many Captures wait for all of them at once.
    void requestStop();

    void setColumnSensitivity(int32_t column, int32_t sensitivity);
    void setAverageCount(int32_t count);
    SensorFrame averageFrame();
    std::string errorText();

    // Called by the capture thread.
    void appendFrames(const std::vector<SensorFrame>& batch);
    void setErrorText(const std::string& text);

private:
    // A launched thread; `finished` is set as its last act.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    // Settings taken from the Capture for the device, outside the lock.
    struct PendingSettings {
        bool sensitivity = false;
        int32_t columnSensitivity[matrixSize] = {};
        bool digitalOutput = false;
        int32_t digitalOutputEnableMask = 0;
        int32_t digitalOutputValue = 0;
    };

    // The capture thread body. `run` is the number start gave this thread;
    // the thread is asked to stop as soon as currentRun moves on.
    void run(uint64_t run);
    bool stopRequested(uint64_t run) const { return currentRun.load() != run; }
    // Only while `run` is current: what the thread changes in the Capture.
    PendingSettings takePendingSettings(uint64_t run);
    void deliverFrames(uint64_t run, const std::vector<SensorFrame>& batch);
    void deliverError(uint64_t run, const std::string& text);
    void appendLocked(const std::vector<SensorFrame>& batch);
    // Joins the workers that have finished.
    void reapRetired();

    std::mutex mutex;
    const float frameRate = 50.0f;
    int32_t averageCount = 8;
    int32_t columnSensitivity[matrixSize];  // defaultSensitivity at construction
    bool sensitivityChanged = false;
    int32_t digitalOutputEnableMask = 0;
    int32_t digitalOutputValue = 0;
    bool digitalOutputChanged = false;
    FrameStore frames;
    Worker thread;
    // Threads asked to stop by start and not yet joined.
    std::vector<Worker> retired;
    // Changed under `mutex`, read without it by the threads.
    std::atomic<uint64_t> currentRun{0};
    const std::string bus;
    const std::string address;
    std::string lastError;
};

}  // namespace TavoKra

#endif
