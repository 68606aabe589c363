// The acquisition engine of one running module instance: a capture thread
// that polls the device, and the frame store it fills.
#ifndef KRA64_CAPTURE_CAPTURE_H
#define KRA64_CAPTURE_CAPTURE_H

#include "capture/frame_store.h"
#include "capture/sensor_frame.h"
#include "capture/session.h"

#include <atomic>
#include <condition_variable>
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

    // What the component shows once a capture thread was left behind, or a
    // library call has been in progress for longer than Session::answerBound.
    static constexpr const char* stoppedAnsweringText = "The device stopped answering.";

    // What one simulation step hands over: the averaging count for the
    // steps after it, and the column sensitivities that changed.
    struct StepRequest {
        int32_t averageCount = 1;
        int32_t columnSensitivity[matrixSize] = {};
        // Bit c: column c changed.
        unsigned changedColumns = 0;
    };

    // `earlier`: sessions of other Captures (the component's previous run)
    // that every thread of this one lets end before its first device call.
    Capture(const std::string& bus, const std::string& address,
            std::vector<std::shared_ptr<const Session>> earlier = {});
    ~Capture();

    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Asks a running thread to stop and launches a new one at once. The new
    // thread first lets the old ones end (or be left behind) by itself, so
    // start waits for no device; nothing an old thread does from then on
    // reaches this Capture.
    void start();
    // Asks every thread to stop and waits for them: the device call in
    // progress and, once acquiring, the stop of acquisition, but no longer
    // than Session::answerBound after each was asked. Returns false if a
    // thread was left behind; it stays owned here until it ends.
    bool stop();
    // Asks every thread to stop without waiting; stop still has to follow.
    // Lets an owner of many Captures wait for all of them at once.
    void requestStop();
    // Every thread launched so far has ended (destroying this waits for none).
    bool threadsEnded() const;
    // The sessions of every thread launched so far, for a successor to wait for.
    std::vector<std::shared_ptr<const Session>> sessions() const;

    void setColumnSensitivity(int32_t column, int32_t sensitivity);
    void setAverageCount(int32_t count);
    SensorFrame averageFrame();
    std::string errorText();
    // One step's visit in one hold of the lock: the error text if there is
    // one (then nothing else happens); otherwise `frame` receives the average
    // over the count so far and the request is taken.
    std::string step(const StepRequest& request, SensorFrame& frame);

    // For tests: what the capture thread delivers.
    void appendFrames(const std::vector<SensorFrame>& batch);
    void setErrorText(const std::string& text);

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<Session> session;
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
    // `earlier`: the sessions this thread lets end before its first device
    // call.
    void run(uint64_t run, Session& session, const std::vector<std::shared_ptr<const Session>>& earlier);
    bool stopRequested(uint64_t run) const { return currentRun.load() != run; }
    // Only while `run` is current: what the thread changes in the Capture.
    // With the lock held (`lock` on `mutex`).
    PendingSettings takePendingSettings(uint64_t run);
    void deliverError(uint64_t run, const std::string& text);
    // Appends the batch while `run` is current, then waits until `until` or
    // a stop request, and takes the pending settings: a polling pass's one
    // hold of the lock. False once the thread is asked to stop.
    bool deliverAndWait(uint64_t run, const std::vector<SensorFrame>& batch,
                        std::chrono::steady_clock::time_point until, PendingSettings& pending);
    void appendLocked(const std::vector<SensorFrame>& batch);
    void setColumnSensitivityLocked(int32_t column, int32_t sensitivity);
    void setAverageCountLocked(int32_t count);
    SensorFrame averageLocked();
    // lastError, or the stuck text once the current thread's library call
    // has taken too long (which then stays).
    const std::string& errorLocked();
    // Joins the workers that have ended.
    void reapRetired();

    // Lock order: the host's locks (registry, then record) come before this
    // one; nothing is locked while it is held, and no device call is made.
    mutable std::mutex mutex;
    // Wakes a thread waiting for its next poll when it is asked to stop.
    std::condition_variable wake;
    const float frameRate = 50.0f;
    int32_t averageCount = 8;
    int32_t columnSensitivity[matrixSize];  // defaultSensitivity at construction
    bool sensitivityChanged = false;
    int32_t digitalOutputEnableMask = 0;
    int32_t digitalOutputValue = 0;
    bool digitalOutputChanged = false;
    FrameStore frames;
    // The thread start launched last; its session is read by steps under
    // `mutex`.
    Worker thread;
    // Threads asked to stop and not yet joined.
    std::vector<Worker> retired;
    // Changed under `mutex`, read without it by the threads.
    std::atomic<uint64_t> currentRun{0};
    const std::string bus;
    const std::string address;
    // The sessions of the component's previous run.
    const std::vector<std::shared_ptr<const Session>> earlier;
    std::string lastError;
};

}  // namespace TavoKra

#endif
