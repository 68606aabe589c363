// The acquisition engine of one running module instance: a capture thread
// that polls the device, and the frame store it fills.
#ifndef KRA64_CAPTURE_CAPTURE_H
#define KRA64_CAPTURE_CAPTURE_H

#include "capture/sensor_frame.h"

#include <atomic>
#include <cstddef>
#include <deque>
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

    Capture(const std::string& bus, const std::string& address);
    ~Capture();

    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    void start();
    void stop();

    void setColumnSensitivity(int32_t column, int32_t sensitivity);
    void setAverageCount(int32_t count);
    SensorFrame averageFrame();
    std::string errorText();

    // Called by the capture thread.
    void appendFrames(const std::vector<SensorFrame>& batch);
    void setErrorText(const std::string& text);

private:
    // The capture thread body.
    void run();

    std::mutex mutex;
    const float frameRate = 50.0f;
    int32_t averageCount = 8;
    int32_t columnSensitivity[matrixSize];  // defaultSensitivity at construction
    bool sensitivityChanged = false;
    int32_t digitalOutputEnableMask = 0;
    int32_t digitalOutputValue = 0;
    bool digitalOutputChanged = false;
    std::deque<SensorFrame> frames;
    std::thread thread;
    std::atomic<bool> stopRequested{false};
    const std::string bus;
    const std::string address;
    std::string lastError;
};

}  // namespace TavoKra

#endif
