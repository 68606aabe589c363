// The readings kra64-scope shows for a frame: a sensor value as the module's
// pins show it, without a calibration file (device value / 2.5 x 100) or
// through the file's curve for its position, in the file's unit.
#ifndef KRA64_SCOPE_READING_SCALE_H
#define KRA64_SCOPE_READING_SCALE_H

#include "device/sensor_layout.h"
#include "scope/scope_frame.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace TavoKra {
class FrameCalibrator;
}

namespace scope {

// Element row * 8 + column, as the sensors of a frame.
using Readings = std::array<double, TavoKra::sensorCount>;

class ReadingScale {
public:
    // Without calibration.
    ReadingScale();
    // Loads the calibration file as the module loads it at a start; throws
    // the module's texts.
    explicit ReadingScale(const std::string& calibrationPath);
    ~ReadingScale();

    ReadingScale(const ReadingScale&) = delete;
    ReadingScale& operator=(const ReadingScale&) = delete;

    bool calibrated() const { return calibrator != nullptr; }
    // Whether sensor k has a curve: always false without calibration.
    bool hasCurve(int k) const;
    // The file's unit; empty without calibration.
    std::string unit() const;
    // Column 0 first: the file's sensitivities, unchanged, as the module
    // sends them; the device's default without calibration.
    std::array<int32_t, TavoKra::matrixSize> sensitivities() const;

    // The frame's readings: a sensor with a curve through the module's
    // calibration path, exactly as a pin shows it; any other as a pin shows
    // it without calibration.
    Readings readings(const ScopeFrame& frame) const;

private:
    std::unique_ptr<const TavoKra::FrameCalibrator> calibrator;
};

}  // namespace scope

#endif
