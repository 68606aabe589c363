// Loading a calibration file exactly as a simulation start does.
#ifndef KRA64_CALTOOL_CALIBRATION_LOAD_H
#define KRA64_CALTOOL_CALIBRATION_LOAD_H

#include "calibration/frame_calibrator.h"

#include <memory>
#include <string>

namespace caltool {

struct CalibrationLoad {
    std::shared_ptr<TavoKra::FrameCalibrator> calibrator;  // empty when the load failed
    std::string error;                                     // the text the module shows on "$Error", cut as it cuts it
};

// path is handed to the module's loader unchanged (8-bit text of the system).
CalibrationLoad loadCalibration(const std::string& path);

}  // namespace caltool

#endif
