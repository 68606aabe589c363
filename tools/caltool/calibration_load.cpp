#include "caltool/calibration_load.h"

#include "layout/module_record.h"

#include <exception>

namespace caltool {

namespace {

// The module keeps its error text in the record's field, which cuts it.
std::string asModuleShowsIt(const char* text) {
    decltype(ModuleConfig::errorMessage) field;
    setFieldText(field, text);
    return field;
}

}  // namespace

CalibrationLoad loadCalibration(const std::string& path) {
    CalibrationLoad result;
    auto calibrator = std::make_shared<TavoKra::FrameCalibrator>();
    // The module's start catches every standard exception and shows its text.
    try {
        calibrator->load(path);
        result.calibrator = std::move(calibrator);
    } catch (const std::exception& error) {
        result.error = asModuleShowsIt(error.what());
    }
    return result;
}

}  // namespace caltool
