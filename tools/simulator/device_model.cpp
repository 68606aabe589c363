/*
 * Implements the simulated device's settings and its acquisition. Each setter resolves its
 * peripheral id, column or value against the device layout and limits, and throws DeviceError with
 * the matching ResultCode before anything changes. What frames depend on is kept in `inputs`,
 * which frame generation reads. start checks the rate, requires an input frame and records the
 * start time. read turns the time since then into a count of due frames, either from the replay or
 * from the rate, and drops an old backlog. It then fills each frame from the replay or the pattern
 * and keeps only the slots of the input frame. framesRead carries the position from one read to
 * the next, so each frame number is handed out once.
 */
#include "simulator/device_model.h"

#include "device/device_limits.h"
#include "simulator/result_code.h"

#include <algorithm>
#include <cmath>

namespace TavoKraSim {

namespace {

// Looks the id up in the device layout; an id the layout does not know is refused as
// invalidPeripheral.
Peripheral requirePeripheral(int32_t id) {
    const std::optional<Peripheral> peripheral = findPeripheral(id);
    if (!peripheral) {
        throw DeviceError(ResultCode::invalidPeripheral);
    }
    return *peripheral;
}

// A known id of the wrong kind, such as a counter id where a port is expected, fails with the same
// code as an unknown id.
Peripheral requireKind(int32_t id, PeripheralKind kind) {
    const Peripheral peripheral = requirePeripheral(id);
    if (peripheral.kind != kind) {
        throw DeviceError(ResultCode::invalidPeripheral);
    }
    return peripheral;
}

}  // namespace

DeviceModel::DeviceModel(uint64_t seed, Pattern pattern, std::shared_ptr<const FrameReplay> replay)
    : pattern(seed, pattern), replay(std::move(replay)) {
    // Every column starts at defaultSensitivity, no line is enabled as an output, output values
    // are 0 and the counter is off.
    inputs.sensitivity.fill(defaultSensitivity);
    inputs.outputEnableMask.fill(0);
    inputs.outputValue.fill(0);
    inputs.counterEnabled = false;
}

// Indexes 0 to 6 map to the layout constants in this order; any other index, negative ones
// included, throws invalidParameter.
int32_t DeviceModel::parameter(int32_t index) const {
    switch (index) {
    case 0:
        return analogInputCount;
    case 1:
        return analogOutputCount;
    case 2:
        return sensorInputCount;
    case 3:
        return digitalPortCount;
    case 4:
        return counterCount;
    case 5:
        return triggerCount;
    case 6:
        return maxFramesPerRead;
    default:
        throw DeviceError(ResultCode::invalidParameter);
    }
}

std::string DeviceModel::peripheralName(int32_t id) const {
    return TavoKraSim::peripheralName(requirePeripheral(id));
}

int32_t DeviceModel::portIndex(int32_t portId) const {
    // The port's position among the digital ports, which picks its entry in the `inputs` arrays.
    return requireKind(portId, PeripheralKind::digitalPort).index;
}

int32_t DeviceModel::counterIndex(int32_t counterId) const {
    return requireKind(counterId, PeripheralKind::counter).index;
}

int32_t DeviceModel::ioCount(int32_t portId) const {
    // Called only for its check: an id that is not a digital port throws before the fixed line
    // count is returned.
    portIndex(portId);
    return ioLinesPerPort;
}

std::string DeviceModel::ioName(int32_t portId, int32_t line) const {
    const int32_t port = portIndex(portId);
    // Valid lines run from 0 to ioLinesPerPort - 1.
    if (line < 0 || line >= ioLinesPerPort) {
        throw DeviceError(ResultCode::ioLineOutOfRange);
    }
    return ioLineName(port, line);
}

void DeviceModel::setOutputEnableMask(int32_t portId, int32_t mask) {
    // The mask is stored as given; frame generation limits it to the port's lines.
    inputs.outputEnableMask[portIndex(portId)] = mask;
}

void DeviceModel::writePort(int32_t portId, int32_t value) {
    inputs.outputValue[portIndex(portId)] = value;
}

void DeviceModel::setColumnSensitivity(int32_t column, int32_t sensitivity) {
    if (column < 0 || column >= matrixColumns) {
        throw DeviceError(ResultCode::columnOutOfRange);
    }
    if (sensitivity < TavoKra::minSensitivity || sensitivity > TavoKra::maxSensitivity) {
        throw DeviceError(ResultCode::sensitivityOutOfRange);
    }
    inputs.sensitivity[column] = sensitivity;
}

int32_t DeviceModel::columnSensitivity(int32_t column) const {
    if (column < 0 || column >= matrixColumns) {
        throw DeviceError(ResultCode::columnOutOfRange);
    }
    return inputs.sensitivity[column];
}

void DeviceModel::setCounterConfig(int32_t counterId, int32_t code) {
    // Only the id is checked; one counterConfig is kept whatever the counter, and the code is
    // stored as given.
    counterIndex(counterId);
    counterConfig = code;
}

void DeviceModel::setCounterEnable(int32_t counterId, int32_t enable) {
    counterIndex(counterId);
    // Any nonzero value turns the counter on.
    inputs.counterEnabled = enable != 0;
}

void DeviceModel::setupInputFrame(const std::vector<int32_t>& ids) {
    // The size is checked before any id, and every id is resolved before inputFrame is replaced,
    // so a refused call keeps the previous frame. Duplicates are kept, and an empty list is
    // accepted here but makes start fail.
    if (ids.size() > static_cast<size_t>(maxInputFrameSize)) {
        throw DeviceError(ResultCode::invalidInputCount);
    }
    std::vector<Peripheral> frame;
    frame.reserve(ids.size());
    for (int32_t id : ids) {
        frame.push_back(requirePeripheral(id));
    }
    inputFrame = std::move(frame);
}

float DeviceModel::start(float frameRate, Clock::time_point now) {
    // Written so that NaN fails too.
    if (!(frameRate > 0.0f && frameRate <= maxFrameRate)) {
        throw DeviceError(ResultCode::invalidFrameRate);
    }
    if (inputFrame.empty()) {
        throw DeviceError(ResultCode::noInputFrame);
    }
    // framesRead goes back to 0 and startTime to now, so a second start begins again at frame 0.
    rate = frameRate;
    startTime = now;
    framesRead = 0;
    isRunning = true;
    return rate;
}

void DeviceModel::stop() {
    isRunning = false;
}

int32_t DeviceModel::read(float* floats, int32_t* integers, Clock::time_point now) {
    if (!isRunning) {
        throw DeviceError(ResultCode::notStarted);
    }
    const double elapsed = std::chrono::duration<double>(now - startTime).count();
    // Without a replay, the due count is floor(elapsed × rate): at 100 frames/s, 0.255 s gives 25.
    // Zero or negative elapsed time gives 0.
    const int64_t due = replay          ? replay->framesDue(elapsed)
                        : elapsed > 0.0 ? static_cast<int64_t>(std::floor(elapsed * rate))
                                        : 0;
    // The backlog is at least maxFramesPerRead and otherwise four seconds of frames: at 1000
    // frames/s, 4000 frames.
    const int64_t backlogLimit =
        std::max<int64_t>(maxFramesPerRead, static_cast<int64_t>(std::ceil(backlogSeconds * rate)));
    // When more than that is due, the oldest frames are skipped by moving framesRead forward, so
    // frame numbers stay tied to elapsed time.
    if (due - framesRead > backlogLimit) {
        framesRead = due - backlogLimit;
    }
    // The frames beyond maxFramesPerRead stay due for the next read.
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(due - framesRead, maxFramesPerRead));

    float frameFloats[floatsPerFrame];
    int32_t frameIntegers[integersPerFrame];
    for (int32_t k = 0; k < count; ++k) {
        if (replay) {
            replay->generate(framesRead + k, frameFloats, frameIntegers);
        } else {
            pattern.generate(framesRead + k, rate, inputs, frameFloats, frameIntegers);
        }
        float* outFloats = floats + static_cast<size_t>(k) * floatsPerFrame;
        int32_t* outIntegers = integers + static_cast<size_t>(k) * integersPerFrame;
        // Each output frame is zeroed first, and only the input frame's slots are copied in after.
        std::fill(outFloats, outFloats + floatsPerFrame, 0.0f);
        std::fill(outIntegers, outIntegers + integersPerFrame, 0);
        for (const Peripheral& input : inputFrame) {
            // A peripheral's slot is the same index in the generated frame and in the output
            // frame.
            const int32_t slot = frameSlot(input);
            if (isFloatSlot(input.kind)) {
                outFloats[slot] = frameFloats[slot];
            } else {
                outIntegers[slot] = frameIntegers[slot];
            }
        }
    }
    framesRead += count;
    return count;
}

}  // namespace TavoKraSim
