// The curves and the sensitivity of one column of the sensor matrix.
#ifndef KRA64_CALIBRATION_CALIBRATION_COLUMN_H
#define KRA64_CALIBRATION_CALIBRATION_COLUMN_H

#include "calibration/calibration_curve.h"
#include "device/sensor_layout.h"

#include <array>
#include <cstdint>

namespace TavoKra {

struct CalibrationColumn {
    std::array<CalibrationCurve, matrixSize> rows;  // index = row
    int32_t sensitivity = defaultSensitivity;
};

}  // namespace TavoKra

#endif
