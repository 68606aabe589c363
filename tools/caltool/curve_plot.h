// The picture of all 64 curves of a calibration, as SVG.
#ifndef KRA64_CALTOOL_CURVE_PLOT_H
#define KRA64_CALTOOL_CURVE_PLOT_H

#include "calibration/frame_calibrator.h"
#include "caltool/calibration_warnings.h"
#include "caltool/measured_point.h"

#include <string>
#include <vector>

namespace caltool {

// Each position in its place of the 8 x 8 matrix, all on one scale: the
// support points, the curve as evaluate gives it (dashed beyond the first
// and last point), the diagonal framed, places with warnings flagged.
// title is UTF-8. With measured points, each point's spread is drawn as a
// bar of two spreads to either side.
std::string curvePlot(const TavoKra::FrameCalibrator& calibrator, const std::string& title,
                      const std::vector<CalibrationWarning>& warnings, const MeasuredCurves* measured = nullptr);

}  // namespace caltool

#endif
