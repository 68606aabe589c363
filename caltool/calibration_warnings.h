// What loads without error but will surprise the user of a calibration.
#ifndef KRA64_CALTOOL_CALIBRATION_WARNINGS_H
#define KRA64_CALTOOL_CALIBRATION_WARNINGS_H

#include "caltool/matrix_position.h"
#include "calibration/frame_calibrator.h"

#include <optional>
#include <string>
#include <vector>

namespace caltool {

struct CalibrationWarning {
    std::optional<MatrixPosition> position;  // the curve it is about, if one
    std::string text;                        // complete, position named
};

// Per curve: a not-a-number x or y, points with equal x, y that does not
// rise or fall strictly, a single point. Per file: sensitivities outside
// 0..63, diagonal positions without a curve while other positions have one.
std::vector<CalibrationWarning> findWarnings(const TavoKra::FrameCalibrator& calibrator);

}  // namespace caltool

#endif
