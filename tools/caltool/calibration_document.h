// A calibration file's content as the text of a calibration file.
#ifndef KRA64_CALTOOL_CALIBRATION_DOCUMENT_H
#define KRA64_CALTOOL_CALIBRATION_DOCUMENT_H

#include "caltool/matrix_position.h"
#include "caltool/point_table.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace caltool {

struct CalibrationContent {
    std::string unit;
    int enableMode = 0;
    std::array<int, matrixSize> sensitivities{31, 31, 31, 31, 31, 31, 31, 31};
    std::vector<MatrixPosition> selected;
    // In table order; each curve's points are written so that the loader,
    // which sorts by x, gives them in ascending x and, among equal x, in
    // this order.
    std::vector<TablePoint> points;
};

// The document text. encoding names the character set of the unit text
// (the system's 8-bit code page).
std::string calibrationDocument(const CalibrationContent& content, const std::string& encoding);
// The same text handed to write piece by piece, as it is made: a large table
// never has to fit in memory as text as well.
void writeCalibrationDocument(const CalibrationContent& content, const std::string& encoding,
                              const std::function<void(const std::string& piece)>& write);

// The name of the system's 8-bit character set for an XML declaration.
std::string systemEncodingName();

}  // namespace caltool

#endif
