// A calibration file written as make and fit write it: to a new file beside
// the target, loaded back through the module's loader and compared with
// what was meant, before it may replace the target.
#ifndef KRA64_CALTOOL_CALIBRATION_OUTPUT_H
#define KRA64_CALTOOL_CALIBRATION_OUTPUT_H

#include "calibration/frame_calibrator.h"
#include "caltool/calibration_document.h"
#include "caltool/file_replacement.h"

#include <memory>
#include <string>

namespace caltool {

class CalibrationOutput {
public:
    // Throws std::runtime_error with the cause: the file cannot be written,
    // does not load, or does not read back as the content.
    CalibrationOutput(const CalibrationContent& content, const std::string& target);

    // The new file as the module loads it.
    const TavoKra::FrameCalibrator& loaded() const { return *calibrator_; }
    // Puts the new file in place; until then the target is untouched.
    void commit() { replacement_->commit(); }

private:
    std::unique_ptr<FileReplacement> replacement_;
    std::shared_ptr<TavoKra::FrameCalibrator> calibrator_;
};

// Whether the loaded curves hold the content's points bit for bit: each
// curve its position's points in ascending x, equal x in content order,
// and the content's sensitivities, unit and mode.
bool holdsContent(const TavoKra::FrameCalibrator& loaded, const CalibrationContent& content);

}  // namespace caltool

#endif
