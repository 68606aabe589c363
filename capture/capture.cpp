#include "capture/capture.h"

#include <algorithm>
#include <iterator>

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
    stop();
    stopRequested = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        sensitivityChanged = true;
        digitalOutputChanged = true;
        frames.clear();
        lastError.clear();
    }
    thread = std::thread(&Capture::run, this);
}

void Capture::stop() {
    if (thread.joinable()) {
        stopRequested = true;
        thread.join();
        thread = std::thread();
    }
    std::lock_guard<std::mutex> lock(mutex);
    lastError.clear();
}

void Capture::setColumnSensitivity(int32_t column, int32_t sensitivity) {
    if (column < 0 || column > 7) return;
    std::lock_guard<std::mutex> lock(mutex);
    columnSensitivity[column] = sensitivity;
    sensitivityChanged = true;
}

void Capture::setAverageCount(int32_t count) {
    std::lock_guard<std::mutex> lock(mutex);
    averageCount = count >= 1 ? count : 1;
}

SensorFrame Capture::averageFrame() {
    SensorFrame result{};
    std::lock_guard<std::mutex> lock(mutex);
    if (frames.empty()) return result;

    const std::size_t count = static_cast<std::size_t>(averageCount);
    while (frames.size() > count) frames.pop_front();

    result.digitalPort = frames.back().digitalPort;
    result.counter = frames.back().counter;
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
        for (int k = 0; k < sensorCount; ++k) result.sensors[k] += frame->sensors[k];
        for (int k = 0; k < 4; ++k) result.analogInputs[k] += frame->analogInputs[k];
    }
    const float n = static_cast<float>(frames.size());
    for (int k = 0; k < sensorCount; ++k) result.sensors[k] /= n;
    for (int k = 0; k < 4; ++k) result.analogInputs[k] /= n;
    return result;
}

std::string Capture::errorText() {
    std::lock_guard<std::mutex> lock(mutex);
    return lastError;
}

void Capture::appendFrames(const std::vector<SensorFrame>& batch) {
    std::lock_guard<std::mutex> lock(mutex);
    frames.insert(frames.end(), batch.begin(), batch.end());
    // averageFrame never reads more than averageCount frames, so dropping
    // older ones beyond that bound changes no result.
    const std::size_t limit = std::max(static_cast<std::size_t>(averageCount), maxStoredFrames);
    while (frames.size() > limit) frames.pop_front();
}

void Capture::setErrorText(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    lastError = text;
}

}  // namespace TavoKra
