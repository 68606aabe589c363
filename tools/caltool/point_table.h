// The table that `make` builds a calibration from: lines of
// row,column,x,y (a header line allowed, blank lines skipped).
#ifndef KRA64_CALTOOL_POINT_TABLE_H
#define KRA64_CALTOOL_POINT_TABLE_H

#include "calibration/calibration_point.h"
#include "caltool/matrix_position.h"

#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace caltool {

struct TablePoint {
    MatrixPosition position;
    TavoKra::CalibrationPoint point;  // as the file will hold it: single precision
};

// A table line that cannot be used; what() names the line and the field.
class TableError : public std::runtime_error {
public:
    TableError(std::size_t line, const std::string& field, const std::string& problem);
    std::size_t line() const { return line_; }

private:
    std::size_t line_;
};

// Fields are separated by commas; a value with a decimal comma is refused
// rather than misread. x and y must be finite and within single precision.
// Throws TableError. A table holds at most maxTableLines lines.
std::vector<TablePoint> readPointTable(std::istream& input);

constexpr std::size_t maxTableLines = 1000000;

}  // namespace caltool

#endif
