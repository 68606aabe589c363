/*
 * Turns a ScopeFrame's device values into the readings kra64-scope shows, either through
 * pinReading alone or, given a calibration file, through a FrameCalibrator holding the curves,
 * unit and column sensitivities. The calibrator is set once in the constructor and only read
 * afterwards; a null calibrator means uncalibrated everywhere.
 */
#include "scope/reading_scale.h"

#include "calibration/frame_calibrator.h"
#include "capture/sensor_frame.h"
#include "scope/pin_reading.h"

namespace scope {

ReadingScale::ReadingScale() = default;

ReadingScale::ReadingScale(const std::string& calibrationPath) {
    // Stored only after load returns; if load throws, the exception leaves the constructor and the
    // temporary is freed.
    auto loaded = std::make_unique<TavoKra::FrameCalibrator>();
    loaded->load(calibrationPath);
    calibrator = std::move(loaded);
}

ReadingScale::~ReadingScale() = default;

bool ReadingScale::hasCurve(int k) const {
    // k is row * matrixSize + column, so this passes the column then the row; k = 19 gives column
    // 3, row 2.
    return calibrator && calibrator->pointCount(k % TavoKra::matrixSize, k / TavoKra::matrixSize) > 0;
}

std::string ReadingScale::unit() const {
    return calibrator ? calibrator->unit() : std::string();
}

std::array<int32_t, TavoKra::matrixSize> ReadingScale::sensitivities() const {
    std::array<int32_t, TavoKra::matrixSize> result;
    for (int column = 0; column < TavoKra::matrixSize; ++column) {
        result[static_cast<std::size_t>(column)] =
            calibrator ? calibrator->sensitivity(column) : TavoKra::defaultSensitivity;
    }
    return result;
}

Readings ReadingScale::readings(const ScopeFrame& frame) const {
    Readings result;
    if (!calibrator) {
        for (int k = 0; k < TavoKra::sensorCount; ++k)
            result[static_cast<std::size_t>(k)] = pinReading(frame.sensors[k]);
        return result;
    }
    // The frame as the capture thread stores it, then as a calibrated step
    // maps it.
    TavoKra::SensorFrame raw{};
    // Divides by 2.5 to rebuild the values the capture thread stores, which the calibrator
    // expects.
    for (int k = 0; k < TavoKra::sensorCount; ++k) raw.sensors[k] = frame.sensors[k] / 2.5f;
    const TavoKra::SensorFrame calibrated = calibrator->apply(raw);
    for (int k = 0; k < TavoKra::sensorCount; ++k) {
        // A position without a curve falls back to the uncalibrated reading of the device value,
        // not the calibrated frame.
        result[static_cast<std::size_t>(k)] = hasCurve(k) ? calibrated.sensors[k] : pinReading(frame.sensors[k]);
    }
    return result;
}

}  // namespace scope
