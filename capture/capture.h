// The acquisition engine of one running module instance: a capture thread
// that polls the device, and the frame store it fills.
#ifndef KRA64_CAPTURE_CAPTURE_H
#define KRA64_CAPTURE_CAPTURE_H

#include "capture/frame_store.h"
#include "capture/running_clock.h"
#include "capture/sensor_frame.h"
#include "capture/session.h"

#include <atomic>
#include <chrono>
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

    // Conditions: shown while they hold, gone once they end. A library call
    // past its bound (Session::answerBound), or a device that gets no new
    // thread because its earlier session is in such a call.
    static constexpr const char* stoppedAnsweringText = "The device stopped answering.";
    // Acquiring, and no frame for longer than the frame rate explains.
    static constexpr const char* noFramesText = "The device delivers no frames.";

    // What one simulation step hands over: the averaging count for the
    // steps after it, and the column sensitivities that changed.
    struct StepRequest {
        int32_t averageCount = 1;
        int32_t columnSensitivity[matrixSize] = {};
        // Bit c: column c changed.
        unsigned changedColumns = 0;
    };

    // What a step found: a failure (for good), a condition (for now), or
    // neither, and then the frame was averaged and the request taken.
    struct StepResult {
        std::string error;
        const char* condition = nullptr;
    };

    Capture(const std::string& bus, const std::string& address);
    // Asks the threads to stop and waits for none that is still running:
    // those end by themselves.
    ~Capture();

    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Asks a running thread to stop and launches a new one at once. The new
    // thread lets the old one (and every other session on the device asked
    // to stop) end first, on its own time, so start waits for no device.
    // While a session on the device is stuck in a call, no thread is
    // launched: a later step launches it once that session has ended.
    void start();
    // Asks every thread to stop and waits for each until it ends, its
    // current call passes its bound, or Session::answerBound has passed;
    // false if one was left behind (it stays owned here until it ends).
    bool stop();
    // The same with the real time by which to give up, shared by an owner
    // that stops many Captures at once.
    bool stop(std::chrono::steady_clock::time_point giveUp);
    // Asks every thread to stop without waiting; stop still has to follow.
    void requestStop();
    // Every thread launched so far has ended.
    bool threadsEnded() const;
    // Joins the threads of released Captures that had ended: their last
    // steps may still be running. Called where a short wait is fine (a stop,
    // before the module may be unloaded), never on a start.
    static void joinFinishedThreads();

    void setColumnSensitivity(int32_t column, int32_t sensitivity);
    void setAverageCount(int32_t count);
    SensorFrame averageFrame();
    // The failure, else the condition that holds, else empty.
    std::string errorText();
    // One step's visit in one hold of the lock: a failure or a condition if
    // there is one (then nothing else happens); otherwise `frame` receives
    // the average over the count so far and the request is taken.
    StepResult step(const StepRequest& request, SensorFrame& frame);

    // For tests and benches: what the capture thread delivers. A Capture
    // fed so never shows "The device delivers no frames.".
    void appendFrames(const std::vector<SensorFrame>& batch);
    void setErrorText(const std::string& text);

private:
    struct Core;
    struct Worker {
        std::thread thread;
        std::shared_ptr<Session> session;
    };

    // Under the lock: launches the thread of the current run, or defers it
    // while a session on the device is stuck.
    void launchLocked();
    const char* conditionLocked();

    // What the threads share with their Capture: a thread left behind keeps
    // it alive after the Capture is gone.
    std::shared_ptr<Core> core;
    const std::string device;
    // Keeps the running time going while this Capture lives.
    RunningClock::User clockUser;
};

}  // namespace TavoKra

#endif
