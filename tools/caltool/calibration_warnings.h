// What loads without error but will surprise the user of a calibration.
#ifndef KRA64_CALTOOL_CALIBRATION_WARNINGS_H
#define KRA64_CALTOOL_CALIBRATION_WARNINGS_H

#include "calibration/frame_calibrator.h"
#include "caltool/matrix_position.h"

#include <string>
#include <vector>

namespace caltool {

// What a warning is about; a long list is cut short per kind.
enum class WarningKind {
    singlePoint,
    notANumber,
    equalX,
    notMonotonic,
    sensitivityRange,
    diagonalWithoutCurve,
    // Found by fit in the measurements behind the points.
    readingNotRising,
    spreadAgainstStep,
    sensitivityBetweenRecordings,
    sensitivityUnknown,
    drift,
};

// A few words for "N more warnings about ...".
std::string kindLabel(WarningKind kind);

struct CalibrationWarning {
    std::vector<MatrixPosition> positions;  // the curves it is about; none for a column
    std::string text;                       // complete, positions named
    WarningKind kind = WarningKind::notMonotonic;

    bool concerns(const MatrixPosition& at) const;
};

// Per curve: a not-a-number x or y, points with equal x, y that does not
// rise or fall strictly, a single point. Per file: sensitivities outside
// 0..63, diagonal positions without a curve while other positions have one.
// Whether the device accepts the column sensitivity (0..63).
bool isDeviceSensitivity(int sensitivity);

std::vector<CalibrationWarning> findWarnings(const TavoKra::FrameCalibrator& calibrator);

}  // namespace caltool

#endif
