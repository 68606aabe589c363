// One simulated KRA64: its settings, the checks a real device makes on
// them, and frames paced by the monotonic clock. Shared by the USB devices
// of the library and the network devices of kra64-netsim, so both behave
// alike. Not thread-safe: its owner serialises the calls.
#ifndef KRA64_SIMULATOR_DEVICE_MODEL_H
#define KRA64_SIMULATOR_DEVICE_MODEL_H

#include "simulator/device_layout.h"
#include "simulator/frame_pattern.h"
#include "simulator/frame_replay.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TavoKraSim {

class DeviceModel {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int32_t defaultSensitivity = 31;
    static constexpr float maxFrameRate = 10000.0f;
    // A device nobody reads keeps this much acquisition; older frames are lost.
    static constexpr double backlogSeconds = 4.0;
    static constexpr int32_t maxInputFrameSize = 1024;

    // With a replay, the frames are the recording's instead of the pattern's.
    DeviceModel(uint64_t seed, Pattern pattern, std::shared_ptr<const FrameReplay> replay = nullptr);

    // Every operation throws DeviceError for what a real device refuses.
    int32_t parameter(int32_t index) const;
    std::string peripheralName(int32_t id) const;
    int32_t ioCount(int32_t portId) const;
    std::string ioName(int32_t portId, int32_t line) const;

    void setOutputEnableMask(int32_t portId, int32_t mask);
    void writePort(int32_t portId, int32_t value);
    void setColumnSensitivity(int32_t column, int32_t sensitivity);
    int32_t columnSensitivity(int32_t column) const;
    void setCounterConfig(int32_t counterId, int32_t code);
    int32_t counterConfigCode() const { return counterConfig; }
    void setCounterEnable(int32_t counterId, int32_t enable);
    void setupInputFrame(const std::vector<int32_t>& ids);

    // Returns the rate the device acquires at. Starting again restarts.
    float start(float frameRate, Clock::time_point now);
    void stop();
    bool running() const { return isRunning; }
    float frameRate() const { return rate; }

    // The frames due since the last read, at most maxFramesPerRead, into
    // arrays sized for that many frames. Inputs outside the input frame
    // read 0.
    int32_t read(float* floats, int32_t* integers, Clock::time_point now);

private:
    int32_t portIndex(int32_t portId) const;
    int32_t counterIndex(int32_t counterId) const;

    FramePattern pattern;
    std::shared_ptr<const FrameReplay> replay;
    FrameInputs inputs;
    int32_t counterConfig = 0;
    std::vector<Peripheral> inputFrame;
    bool isRunning = false;
    float rate = 0.0f;
    Clock::time_point startTime;
    int64_t framesRead = 0;
};

}  // namespace TavoKraSim

#endif
