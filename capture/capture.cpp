/*
 * Runs one acquisition thread per run of a device and keeps what it delivers in a Core that the
 * Capture and its threads share behind one mutex. Each start or stop moves currentRun on, so an
 * older thread sees its stop request and anything it still delivers is dropped. A replaced thread
 * is kept in `retired` until stop joins it. While another session on the device is stuck in a
 * call, the launch is deferred, and a later step or errorText performs it once that session has
 * ended. Host calls each take the lock once; threads of destroyed Captures that had ended are
 * joined later by joinFinishedThreads.
 */
#include "capture/capture.h"

#include "capture/capture_core.h"
#include "capture/device_sessions.h"
#include "capture/thread_launch.h"

#include <algorithm>
#include <new>
#include <utility>

namespace TavoKra {

namespace {

// One deadline for a whole stop: every worker in it is waited for until this same point, not for
// answerBound each.
std::chrono::steady_clock::time_point boundFromNow() {
    return std::chrono::steady_clock::now() + Session::answerBound;
}

// Ended threads of released Captures, not yet joined. Never destroyed.
struct FinishedThreads {
    std::mutex mutex;
    std::vector<std::thread> threads;
};

// A function-local static is initialised once, on first use, even when threads race to call it.
FinishedThreads& finishedThreads() {
    // In static storage, not on the heap: nothing to free when the module
    // is unloaded, and no destructor to run at exit.
    alignas(FinishedThreads) static unsigned char storage[sizeof(FinishedThreads)];
    static FinishedThreads* const instance = new (storage) FinishedThreads();
    return *instance;
}

}  // namespace

// The device string is "bus address", for example "net HOST:PORT"; it is the key given to Session
// and DeviceSessions.
Capture::Capture(const std::string& bus, const std::string& address)
    : core(std::make_shared<Core>(bus, address)), device(bus + " " + address) {
    // Filled before start, whose sensitivityChanged flag makes the new thread's first settings
    // pass send every column.
    std::fill(std::begin(core->columnSensitivity), std::end(core->columnSensitivity), defaultSensitivity);
    start();
}

Capture::~Capture() {
    // Owners stop a Capture and keep it until its threads have ended. Should
    // one be released earlier (a failure on the way), a thread still running
    // is let go: it holds the core and ends by itself.
    try {
        requestStop();
        std::vector<Worker> workers;
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            workers = std::move(core->retired);
            if (core->thread.thread.joinable()) workers.push_back(std::move(core->thread));
        }
        FinishedThreads& finished = finishedThreads();
        for (Worker& worker : workers) {
            // A Worker whose thread was moved out or never launched has nothing to hand over.
            if (!worker.thread.joinable()) continue;
            // An ended thread only has its last steps left, so it waits for a later
            // joinFinishedThreads. A running one is detached, since it keeps the core alive
            // through its own share.
            if (worker.session->ended()) {
                std::lock_guard<std::mutex> lock(finished.mutex);
                finished.threads.push_back(std::move(worker.thread));
            } else {
                worker.thread.detach();
            }
        }
    } catch (...) {
    }
}

void Capture::start() {
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        // From here on the old thread's frames, errors and setting requests
        // are ignored, and it sees its stop request.
        core->currentRun.fetch_add(1);
        core->wake.notify_all();
        // Set so the new thread resends every stored sensitivity and output setting to the device
        // it configures afresh.
        core->sensitivityChanged = true;
        core->digitalOutputChanged = true;
        core->frames.clear();
        core->lastError.clear();
        core->framesOverdue = false;
        // There is no session while a launch is deferred; then there is no thread to retire.
        if (core->thread.session) {
            core->thread.session->requestStop();
            // Kept until stop joins it, so no thread of this Capture is lost.
            core->retired.push_back(std::move(core->thread));
            core->thread = Worker();
        }
        launchLocked();
    }
}

void Capture::launchLocked() {
    // The flag is read by conditionLocked, which retries the launch on later steps.
    core->launchDeferred = DeviceSessions::stuck(device);
    if (core->launchDeferred) return;
    auto session = std::make_shared<Session>(device);
    // Registered before the thread runs, so the table knows the session from its first call.
    DeviceSessions::add(session);
    const uint64_t run = core->currentRun.load();
    try {
        // The thread owns a share of the core: it may outlive this Capture.
        core->thread.thread = launchThread([shared = core, run, session] {
            shared->runThread(run, *session);
            // Removed before markEnded: once waitEnded returns, the table no longer lists the
            // session.
            DeviceSessions::remove(*session);
            session->markEnded();
        });
    } catch (...) {
        // A thread that never started must leave no entry behind in the table.
        DeviceSessions::remove(*session);
        throw;
    }
    // Set only once the launch has succeeded, so `thread.session` always belongs to a thread that
    // exists.
    core->thread.session = session;
}

void Capture::requestStop() {
    std::lock_guard<std::mutex> lock(core->mutex);
    core->currentRun.fetch_add(1);
    core->wake.notify_all();
    // A deferred launch is dropped: a later conditionLocked must not start a thread after a stop.
    core->launchDeferred = false;
    if (core->thread.session) core->thread.session->requestStop();
    for (Worker& worker : core->retired) worker.session->requestStop();
}

bool Capture::stop() {
    return stop(boundFromNow());
}

bool Capture::stop(std::chrono::steady_clock::time_point giveUp) {
    requestStop();
    std::vector<Worker> workers;
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        core->lastError.clear();
        core->framesOverdue = false;
        workers = std::move(core->retired);
        // A moved-from vector is valid but unspecified; this makes `retired` empty for sure.
        core->retired.clear();
        if (core->thread.session) workers.push_back(std::move(core->thread));
        core->thread = Worker();
    }
    // The threads need the lock to finish their pass, so it is not held here.
    std::vector<Worker> leftBehind;
    for (Worker& worker : workers) {
        // Every worker shares the one deadline `giveUp`; a worker that ends in time is joined at
        // once.
        if (worker.session->waitEnded(giveUp)) {
            worker.thread.join();
        } else {
            leftBehind.push_back(std::move(worker));
        }
    }
    const bool allEnded = leftBehind.empty();
    std::lock_guard<std::mutex> lock(core->mutex);
    // Back in `retired`, a thread left behind is still seen by threadsEnded and by the next stop.
    for (Worker& worker : leftBehind) core->retired.push_back(std::move(worker));
    return allEnded;
}

// A deferred launch has no session, so it counts as ended.
bool Capture::threadsEnded() const {
    std::lock_guard<std::mutex> lock(core->mutex);
    if (core->thread.session && !core->thread.session->ended()) return false;
    for (const Worker& worker : core->retired) {
        if (!worker.session->ended()) return false;
    }
    return true;
}

void Capture::joinFinishedThreads() {
    std::vector<std::thread> threads;
    {
        FinishedThreads& finished = finishedThreads();
        std::lock_guard<std::mutex> lock(finished.mutex);
        // Swapped out under the lock and joined outside it, so destructors can go on handing over
        // threads meanwhile.
        threads.swap(finished.threads);
    }
    // Each has marked its end: a join waits for its last steps only.
    for (std::thread& thread : threads) thread.join();
}

void Capture::setColumnSensitivity(int32_t column, int32_t sensitivity) {
    // An out-of-range column is ignored, and no lock is taken for it.
    if (column < 0 || column >= matrixSize) return;
    std::lock_guard<std::mutex> lock(core->mutex);
    core->setColumnSensitivityLocked(column, sensitivity);
}

void Capture::setAverageCount(int32_t count) {
    std::lock_guard<std::mutex> lock(core->mutex);
    core->setAverageCountLocked(count);
}

SensorFrame Capture::averageFrame() {
    std::lock_guard<std::mutex> lock(core->mutex);
    return core->averageLocked();
}

std::string Capture::errorText() {
    std::lock_guard<std::mutex> lock(core->mutex);
    if (!core->lastError.empty()) return core->lastError;
    // conditionLocked may launch a deferred thread as a side effect.
    const char* condition = conditionLocked();
    return condition ? condition : std::string();
}

const char* Capture::conditionLocked() {
    // Checked in this order: the deferred launch, then a stuck current session, then overdue
    // frames.
    if (core->launchDeferred) {
        // The stuck session has ended: this step launches the thread.
        if (!DeviceSessions::stuck(device)) {
            try {
                launchLocked();
            } catch (const std::exception& e) {
                core->lastError = e.what();
                return nullptr;
            }
        }
        if (core->launchDeferred) return stoppedAnsweringText;
    }
    if (core->thread.session && core->thread.session->stuck()) return stoppedAnsweringText;
    if (core->framesOverdue) return noFramesText;
    return nullptr;
}

Capture::StepResult Capture::step(const StepRequest& request, SensorFrame& frame) {
    StepResult result;
    std::lock_guard<std::mutex> lock(core->mutex);
    // A condition is looked for only when there is no failure, because looking may launch a
    // thread.
    if (core->lastError.empty()) result.condition = conditionLocked();
    if (!core->lastError.empty()) {
        result.error = core->lastError;
        return result;
    }
    // With a condition, neither the frame nor the request is taken; the host sends its changes
    // again on a later step.
    if (result.condition) return result;
    // Averaged with the count of the steps before: the new count governs
    // the next step.
    copyFrame(frame, core->averageLocked());
    core->setAverageCountLocked(request.averageCount);
    for (int column = 0; column < matrixSize; ++column) {
        // For example, changedColumns 0b101 sets columns 0 and 2 only.
        if (request.changedColumns >> column & 1u)
            core->setColumnSensitivityLocked(column, request.columnSensitivity[column]);
    }
    return result;
}

void Capture::appendFrames(const std::vector<SensorFrame>& batch) {
    std::lock_guard<std::mutex> lock(core->mutex);
    core->appendLocked(batch);
    // Stays true for good, so deliverAndWait never marks frames overdue again.
    core->fedByHand = true;
    core->framesOverdue = false;
}

void Capture::setErrorText(const std::string& text) {
    std::lock_guard<std::mutex> lock(core->mutex);
    core->lastError = text;
}

void Capture::Core::appendLocked(const std::vector<SensorFrame>& batch) {
    frames.append(batch);
    // averageFrame never reads more than averageCount frames, so dropping
    // older ones beyond that bound changes no result.
    frames.keepNewest(std::max(static_cast<std::size_t>(averageCount), maxStoredFrames));
}

void Capture::Core::setColumnSensitivityLocked(int32_t column, int32_t sensitivity) {
    columnSensitivity[column] = sensitivity;
    sensitivityChanged = true;
}

void Capture::Core::setAverageCountLocked(int32_t count) {
    // For example, 0 becomes 1 and 100000 becomes 65536.
    averageCount = std::clamp(count, int32_t{1}, maxAverageCount);
}

const SensorFrame& Capture::Core::averageLocked() {
    // The trimming lasts: after the count rises from 8 to 16, the average covers 8 frames until
    // more arrive.
    frames.keepNewest(static_cast<std::size_t>(averageCount));
    return frames.average();
}

Capture::Core::PendingSettings Capture::Core::takePendingSettings(uint64_t run) {
    PendingSettings pending;
    // A stopped run takes nothing and leaves the flags set.
    if (stopRequested(run)) return pending;
    if (sensitivityChanged) {
        pending.sensitivity = true;
        std::copy(std::begin(columnSensitivity), std::end(columnSensitivity), pending.columnSensitivity);
        // Cleared when taken, so each change is sent to the device once.
        sensitivityChanged = false;
    }
    if (digitalOutputChanged) {
        pending.digitalOutput = true;
        pending.digitalOutputEnableMask = digitalOutputEnableMask;
        pending.digitalOutputValue = digitalOutputValue;
        digitalOutputChanged = false;
    }
    return pending;
}

bool Capture::Core::deliverAndWait(uint64_t run, const std::vector<SensorFrame>& batch, bool overdue,
                                   RunningClock::Duration until, PendingSettings& pending) {
    std::unique_lock<std::mutex> lock(mutex);
    // A batch from a run that is no longer current is dropped.
    if (!stopRequested(run)) {
        if (!batch.empty()) appendLocked(batch);
        framesOverdue = overdue && !fedByHand;
    }
    RunningClock::waitUntil(lock, wake, until, [&] { return stopRequested(run); });
    // Taken after the wait, so the thread sends the newest values set while it slept.
    pending = takePendingSettings(run);
    return !stopRequested(run);
}

bool Capture::Core::pause(uint64_t run) {
    std::unique_lock<std::mutex> lock(mutex);
    return !RunningClock::waitUntil(lock, wake, RunningClock::now() + RunningClock::tickInterval,
                                    [&] { return stopRequested(run); });
}

void Capture::Core::deliverError(uint64_t run, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    // An error from a stopped run is dropped; a current one replaces the overdue condition.
    if (!stopRequested(run)) {
        lastError = text;
        framesOverdue = false;
    }
}

}  // namespace TavoKra
