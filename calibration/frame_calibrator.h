// A calibration file's curves and column sensitivities, and the mapping of
// sensor frames through them.
#ifndef KRA64_CALIBRATION_FRAME_CALIBRATOR_H
#define KRA64_CALIBRATION_FRAME_CALIBRATOR_H

#include "calibration/calibration_column.h"
#include "calibration/calibration_curve.h"
#include "calibration/xelement.h"
#include "capture/sensor_frame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace TavoKra {

class FrameCalibrator {
public:
    // All curves empty, every sensitivity the default, no unit, mode 0,
    // nothing selected.
    FrameCalibrator();

    // Resets, then fills the calibrator from a .kracal3 file. Throws
    // xml_error, std::runtime_error or boost::numeric::bad_numeric_cast; a
    // calibrator whose load failed is partly filled and must be discarded.
    void load(const std::string& path);
    // The same from an already parsed document.
    void loadTree(const xelement& root);

    // column 0..7, row 0..7.
    int32_t sensitivity(int column) const { return columns_[column].sensitivity; }
    std::size_t pointCount(int column, int row) const { return columns_[column].rows[row].pointCount(); }
    const CalibrationCurve& curve(int column, int row) const { return columns_[column].rows[row]; }

    // Read and checked from the file; the module itself does not use them.
    const std::string& unit() const { return unit_; }
    int32_t enableMode() const { return enableMode_; }
    // Row first: whether the file's custom selection names (row, column).
    bool selected(int row, int column) const { return selected_[row][column]; }

    // Maps each sensor value through the curve of its position;
    // everything else is copied. Neither allocates nor locks.
    SensorFrame apply(const SensorFrame& raw) const;
    // What apply gives at the diagonal positions (row j, column j), the only
    // ones shown on the output pins; every other value is copied raw. An
    // eighth of apply's work for the same outputs.
    SensorFrame applyDiagonal(const SensorFrame& raw) const;

private:
    void reset();

    std::array<CalibrationColumn, matrixSize> columns_;
    std::string unit_;
    int32_t enableMode_ = 0;
    bool selected_[matrixSize][matrixSize] = {};  // [row][column]
};

}  // namespace TavoKra

#endif
