// The curves and the sensitivity of one column of the sensor matrix.
#ifndef KRA64_CALIBRATION_CALIBRATION_COLUMN_H
#define KRA64_CALIBRATION_CALIBRATION_COLUMN_H

#include "calibration/calibration_curve.h"

#include <array>
#include <cstdint>

namespace TavoKra {

struct CalibrationColumn {
    std::array<CalibrationCurve, 8> rows;  // index = row
    int32_t sensitivity = 31;
};

}  // namespace TavoKra

#endif
