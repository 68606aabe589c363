/*
 * Fills one calibrator from a parsed calibration tree and then maps raw sensor frames through its
 * curves. loadTree checks the root, then reads the custom selection, then reads each column's
 * sensitivity and its per-row points into curves. Every read step throws on bad structure or bad
 * values, so a load that fails midway leaves some fields filled. apply and applyDiagonal only read
 * the columns that a load has filled.
 */
#include "calibration/frame_calibrator.h"

#include "calibration/number_text.h"
#include "calibration/xml_parser.h"
#include "numeric/checked_cast.h"

#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace TavoKra {

FrameCalibrator::FrameCalibrator() = default;

void FrameCalibrator::reset() {
    for (CalibrationColumn& column : columns_) {
        for (CalibrationCurve& curve : column.rows) curve.clear();
        column.sensitivity = defaultSensitivity;
    }
    unit_.clear();
    enableMode_ = 0;
    for (auto& row : selected_) {
        for (bool& position : row) position = false;
    }
}

void FrameCalibrator::load(const std::string& path) {
    // Resetting before the file is read means that a file which fails to open or parse leaves the
    // calibrator empty rather than still holding an earlier load.
    reset();
    const std::shared_ptr<xelement> root = load_xml_file(path);
    loadTree(*root);
}

void FrameCalibrator::loadTree(const xelement& root) {
    reset();
    if (root.name() != "calibration") throw std::runtime_error("Invalid file structure (invalid root).");
    require_attribute(root, "unit");
    require_attribute(root, "enableMode");
    unit_ = root.attribute("unit", "");
    const int32_t mode = root.int_attribute("enableMode", 0);
    // Only 0, 1 and 2 are accepted; for example, 3 or -1 throws.
    if (mode < 0 || mode > 2) throw std::runtime_error("Invalid mode.");
    enableMode_ = mode;

    if (!root.has_child("customSelected")) {
        throw std::runtime_error("Invalid file structure (customSelected missing).");
    }
    // Only the first customSelected element is read; any later ones are ignored.
    const std::shared_ptr<xelement> customSelected = root.find_children("customSelected").front();
    customSelected->visit_children("selected", [this](const xelement& selected) {
        require_attribute(selected, "column");
        require_attribute(selected, "row");
        const int32_t c = selected.int_attribute("column", 0);
        const int32_t r = selected.int_attribute("row", 0);
        if (c < 0 || c >= matrixSize) throw std::runtime_error("Invalid column in custom selection.");
        if (r < 0 || r >= matrixSize) throw std::runtime_error("Invalid row in custom selection.");
        // Indexed row first; a position that is named twice is simply set again.
        selected_[r][c] = true;
    });

    if (!root.has_child("columns")) throw std::runtime_error("Invalid file structure (columns missing).");
    const std::shared_ptr<xelement> columns = root.find_children("columns").front();
    std::vector<CalibrationPoint> rowPoints;
    const std::string xName = "x";
    const std::string yName = "y";
    // k counts the column elements read. A ninth column throws; a file with fewer columns leaves
    // the remaining ones as reset made them.
    std::size_t k = 0;
    columns->visit_children("column", [&](const xelement& column) {
        if (k >= columns_.size()) throw std::runtime_error("Invalid file structure (too many columns).");
        require_attribute(column, "sensitivity");
        columns_[k].sensitivity = column.int_attribute("sensitivity", defaultSensitivity);
        // j counts the rows within this column. Rows the file leaves out keep empty curves, which
        // evaluate returns unchanged.
        std::size_t j = 0;
        column.visit_children("row", [&](const xelement& row) {
            if (j >= columns_[k].rows.size()) throw std::runtime_error("Invalid file structure (too many rows).");
            // Collected first and placed in one pass: inserting one by one
            // is quadratic in the points of a row.
            rowPoints.clear();
            // Counted first: a vector grown by doubling would hold up to
            // twice a long row's points, beside the tree and the document.
            std::size_t count = 0;
            row.visit_children("point", [&count](const xelement&) { ++count; });
            rowPoints.reserve(count);
            row.visit_children("point", [&](const xelement& point) {
                const std::string_view xText = point.required_attribute(xName);
                const std::string_view yText = point.required_attribute(yName);
                const double x = readDouble(xText, 0.0);
                const double y = readDouble(yText, 0.0);
                const float narrowX = checkedCast<float>(x);
                const float narrowY = checkedCast<float>(y);
                rowPoints.push_back(CalibrationPoint{narrowX, narrowY});
            });
            // The points are moved out here, so rowPoints is left moved-from. The clear() call at
            // the next row makes it usable again before it is filled.
            columns_[k].rows[j].assign(std::move(rowPoints));
            ++j;
        });
        ++k;
    });
}

SensorFrame FrameCalibrator::apply(const SensorFrame& raw) const {
    // Copying first carries every field that is not a sensor value over unchanged.
    SensorFrame result = raw;
    for (int c = 0; c < matrixSize; ++c) {
        for (int r = 0; r < matrixSize; ++r) {
            // Sensors are stored row by row; for example, row 2 and column 5 give index 2 * 8 + 5
            // = 21.
            const int index = r * matrixSize + c;
            result.sensors[index] = columns_[c].rows[r].evaluate(raw.sensors[index]);
        }
    }
    return result;
}

SensorFrame FrameCalibrator::applyDiagonal(const SensorFrame& raw) const {
    SensorFrame result = raw;
    for (int j = 0; j < matrixSize; ++j) {
        // Diagonal positions lie matrixSize + 1 apart; for example, j = 3 gives index 27.
        const int index = j * matrixSize + j;
        result.sensors[index] = columns_[j].rows[j].evaluate(raw.sensors[index]);
    }
    return result;
}

}  // namespace TavoKra
