#include "capture/capture.h"

#include <algorithm>
#include <utility>

namespace TavoKra {

Capture::Capture(const std::string& bus, const std::string& address) : bus(bus), address(address) {
    std::fill(std::begin(columnSensitivity), std::end(columnSensitivity), defaultSensitivity);
    start();
}

Capture::~Capture() {
    // Owners stop a Capture before they let it go; this only guards against
    // a joinable thread reaching std::terminate.
    try {
        stop();
    } catch (...) {
    }
}

void Capture::start() {
    uint64_t run = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // From here on the old thread's frames, errors and setting requests
        // are ignored, and it sees its stop request.
        run = currentRun.fetch_add(1) + 1;
        sensitivityChanged = true;
        digitalOutputChanged = true;
        frames.clear();
        lastError.clear();
    }
    reapRetired();
    if (thread.thread.joinable()) retired.push_back(std::move(thread));
    Worker worker{std::thread(), std::make_shared<std::atomic<bool>>(false)};
    std::shared_ptr<std::atomic<bool>> finished = worker.finished;
    worker.thread = std::thread([this, run, finished] {
        this->run(run);
        finished->store(true);
    });
    thread = std::move(worker);
}

void Capture::requestStop() {
    std::lock_guard<std::mutex> lock(mutex);
    currentRun.fetch_add(1);
}

void Capture::stop() {
    requestStop();
    {
        std::lock_guard<std::mutex> lock(mutex);
        lastError.clear();
    }
    // The threads need the lock to finish their pass, so it is not held here.
    if (thread.thread.joinable()) thread.thread.join();
    thread = Worker();
    for (Worker& worker : retired) worker.thread.join();
    retired.clear();
}

void Capture::reapRetired() {
    for (auto worker = retired.begin(); worker != retired.end();) {
        if (worker->finished->load()) {
            worker->thread.join();
            worker = retired.erase(worker);
        } else {
            ++worker;
        }
    }
}

void Capture::setColumnSensitivity(int32_t column, int32_t sensitivity) {
    if (column < 0 || column >= matrixSize) return;
    std::lock_guard<std::mutex> lock(mutex);
    columnSensitivity[column] = sensitivity;
    sensitivityChanged = true;
}

void Capture::setAverageCount(int32_t count) {
    std::lock_guard<std::mutex> lock(mutex);
    averageCount = std::clamp(count, int32_t{1}, maxAverageCount);
}

SensorFrame Capture::averageFrame() {
    std::lock_guard<std::mutex> lock(mutex);
    frames.keepNewest(static_cast<std::size_t>(averageCount));
    return frames.average();
}

std::string Capture::errorText() {
    std::lock_guard<std::mutex> lock(mutex);
    return lastError;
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
    std::lock_guard<std::mutex> lock(mutex);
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

void Capture::deliverFrames(uint64_t run, const std::vector<SensorFrame>& batch) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!stopRequested(run)) appendLocked(batch);
}

void Capture::deliverError(uint64_t run, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!stopRequested(run)) lastError = text;
}

}  // namespace TavoKra
