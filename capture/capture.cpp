#include "capture/capture.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace TavoKra {

Capture::Capture(const std::string& bus, const std::string& address,
                 std::vector<std::shared_ptr<const Session>> earlier)
    : bus(bus), address(address), earlier(std::move(earlier)) {
    std::fill(std::begin(columnSensitivity), std::end(columnSensitivity), defaultSensitivity);
    start();
}

Capture::~Capture() {
    // Owners stop a Capture and keep it until its threads have ended; this
    // only guards against a joinable thread reaching std::terminate.
    try {
        stop();
        for (Worker& worker : retired) worker.thread.join();
    } catch (...) {
    }
}

void Capture::start() {
    std::vector<std::shared_ptr<const Session>> before;
    uint64_t run = 0;
    auto session = std::make_shared<Session>();
    {
        std::lock_guard<std::mutex> lock(mutex);
        // From here on the old thread's frames, errors and setting requests
        // are ignored, and it sees its stop request.
        run = currentRun.fetch_add(1) + 1;
        wake.notify_all();
        sensitivityChanged = true;
        digitalOutputChanged = true;
        frames.clear();
        lastError.clear();
        if (thread.thread.joinable()) retired.push_back(std::move(thread));
        // A session left behind earlier is waited for no more: the new one
        // opens the device beside it (and shows what the device says).
        const auto now = Session::Clock::now();
        for (Worker& worker : retired) {
            worker.session->requestStop(now);
            if (!worker.session->leftBehind(now)) before.push_back(worker.session);
        }
        for (const auto& other : earlier) {
            if (!other->ended() && !other->leftBehind(now)) before.push_back(other);
        }
        thread.session = session;
    }
    reapRetired();
    std::thread launched([this, run, session, before] {
        this->run(run, *session, before);
        session->markEnded();
    });
    std::lock_guard<std::mutex> lock(mutex);
    thread.thread = std::move(launched);
}

void Capture::requestStop() {
    std::lock_guard<std::mutex> lock(mutex);
    currentRun.fetch_add(1);
    wake.notify_all();
    const auto now = Session::Clock::now();
    if (thread.session) thread.session->requestStop(now);
    for (Worker& worker : retired) worker.session->requestStop(now);
}

bool Capture::stop() {
    requestStop();
    std::vector<Worker> workers;
    {
        std::lock_guard<std::mutex> lock(mutex);
        lastError.clear();
        workers = std::move(retired);
        retired.clear();
        if (thread.thread.joinable()) workers.push_back(std::move(thread));
        thread = Worker();
    }
    // The threads need the lock to finish their pass, so it is not held here.
    std::vector<Worker> leftBehind;
    for (Worker& worker : workers) {
        if (worker.session->waitEnded()) {
            worker.thread.join();
        } else {
            leftBehind.push_back(std::move(worker));
        }
    }
    const bool allEnded = leftBehind.empty();
    std::lock_guard<std::mutex> lock(mutex);
    for (Worker& worker : leftBehind) retired.push_back(std::move(worker));
    return allEnded;
}

bool Capture::threadsEnded() const {
    std::lock_guard<std::mutex> lock(mutex);
    if (thread.session && !thread.session->ended()) return false;
    for (const Worker& worker : retired) {
        if (!worker.session->ended()) return false;
    }
    return true;
}

std::vector<std::shared_ptr<const Session>> Capture::sessions() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::shared_ptr<const Session>> all;
    if (thread.session) all.push_back(thread.session);
    for (const Worker& worker : retired) all.push_back(worker.session);
    return all;
}

void Capture::reapRetired() {
    std::vector<Worker> ended;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto worker = retired.begin(); worker != retired.end();) {
            if (worker->session->ended()) {
                ended.push_back(std::move(*worker));
                worker = retired.erase(worker);
            } else {
                ++worker;
            }
        }
    }
    for (Worker& worker : ended) worker.thread.join();
}

void Capture::setColumnSensitivity(int32_t column, int32_t sensitivity) {
    if (column < 0 || column >= matrixSize) return;
    std::lock_guard<std::mutex> lock(mutex);
    setColumnSensitivityLocked(column, sensitivity);
}

void Capture::setColumnSensitivityLocked(int32_t column, int32_t sensitivity) {
    columnSensitivity[column] = sensitivity;
    sensitivityChanged = true;
}

void Capture::setAverageCount(int32_t count) {
    std::lock_guard<std::mutex> lock(mutex);
    setAverageCountLocked(count);
}

void Capture::setAverageCountLocked(int32_t count) {
    averageCount = std::clamp(count, int32_t{1}, maxAverageCount);
}

SensorFrame Capture::averageFrame() {
    std::lock_guard<std::mutex> lock(mutex);
    return averageLocked();
}

SensorFrame Capture::averageLocked() {
    frames.keepNewest(static_cast<std::size_t>(averageCount));
    return frames.average();
}

std::string Capture::errorText() {
    std::lock_guard<std::mutex> lock(mutex);
    return errorLocked();
}

const std::string& Capture::errorLocked() {
    if (lastError.empty() && thread.session && thread.session->stuck()) lastError = stoppedAnsweringText;
    return lastError;
}

std::string Capture::step(const StepRequest& request, SensorFrame& frame) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!errorLocked().empty()) return lastError;
    // Averaged with the count of the steps before: the new count governs
    // the next step.
    frame = averageLocked();
    setAverageCountLocked(request.averageCount);
    for (int column = 0; column < matrixSize; ++column) {
        if (request.changedColumns >> column & 1u)
            setColumnSensitivityLocked(column, request.columnSensitivity[column]);
    }
    return std::string();
}

void Capture::appendFrames(const std::vector<SensorFrame>& batch) {
    std::lock_guard<std::mutex> lock(mutex);
    appendLocked(batch);
}

void Capture::appendLocked(const std::vector<SensorFrame>& batch) {
    frames.append(batch);
    // averageFrame never reads more than averageCount frames, so dropping
    // older ones beyond that bound changes no result.
    frames.keepNewest(std::max(static_cast<std::size_t>(averageCount), maxStoredFrames));
}

void Capture::setErrorText(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    lastError = text;
}

Capture::PendingSettings Capture::takePendingSettings(uint64_t run) {
    PendingSettings pending;
    if (stopRequested(run)) return pending;
    if (sensitivityChanged) {
        pending.sensitivity = true;
        std::copy(std::begin(columnSensitivity), std::end(columnSensitivity), pending.columnSensitivity);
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

bool Capture::deliverAndWait(uint64_t run, const std::vector<SensorFrame>& batch,
                             std::chrono::steady_clock::time_point until, PendingSettings& pending) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!batch.empty() && !stopRequested(run)) appendLocked(batch);
    wake.wait_until(lock, until, [&] { return stopRequested(run); });
    pending = takePendingSettings(run);
    return !stopRequested(run);
}

void Capture::deliverError(uint64_t run, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    // The first error stays: a step may have shown the stuck text already.
    if (!stopRequested(run) && lastError.empty()) lastError = text;
}

}  // namespace TavoKra
