// Curves from readings under known loads: at each position one point per
// load, x the mean reading (the unit of the module's curves), y the load.
// Readings of one position under equal loads, from several recordings, make
// one point of all their frames.
#ifndef KRA64_CALTOOL_CALIBRATION_FIT_H
#define KRA64_CALTOOL_CALIBRATION_FIT_H

#include "caltool/calibration_warnings.h"
#include "caltool/load_table.h"
#include "caltool/measured_point.h"
#include "caltool/point_table.h"
#include "caltool/steady_reading.h"
#include "device/sensor_layout.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace caltool {

struct FitRecording {
    std::string name;  // as the user knows it
    SteadyReading reading;
    // Empty for a recording that does not say: the device's default then.
    std::optional<std::array<int, matrixSize>> sensitivities;
    std::vector<LoadEntry> loads;  // the table's lines for it
};

struct CalibrationFit {
    // Per column, the sensitivity most of its recordings were made at (the
    // earliest of those on a tie); the device's default for a column no
    // recording gives a load to.
    std::array<int, matrixSize> sensitivities;
    std::vector<TablePoint> points;
    // By position (row * 8 + column), in rising load.
    MeasuredCurves measured;
    // Readings that do not rise with the load; two neighbouring points
    // whose spreads together reach a quarter of the step between them (their
    // bands of two spreads to either side meet); a column whose recordings
    // were made at different sensitivities.
    std::vector<CalibrationWarning> warnings;
};

using TavoKra::defaultSensitivity;

CalibrationFit fitCalibration(const std::vector<FitRecording>& recordings);

}  // namespace caltool

#endif
