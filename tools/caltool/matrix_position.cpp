/*
 * Turns "ROW,COLUMN" text into a matrix position, where both parts must be integers inside the
 * matrix; anything else throws UsageError. parseInteger trims blanks, so " 2, 3" gives row 2,
 * column 3.
 */
#include "caltool/matrix_position.h"

#include "caltool/number_format.h"
#include "caltool/usage_error.h"

namespace caltool {

MatrixPosition parsePosition(const std::string& text) {
    const std::size_t comma = text.find(',');
    // Text without a comma falls through to the throw. So does "2,3,4", because its column part
    // "3,4" is no integer.
    if (comma != std::string::npos) {
        const auto row = parseInteger(text.substr(0, comma));
        const auto column = parseInteger(text.substr(comma + 1));
        if (row && column && *row >= 0 && *row < matrixSize && *column >= 0 && *column < matrixSize) {
            return MatrixPosition{*row, *column};
        }
    }
    throw UsageError("position '" + text + "' is not ROW,COLUMN with both from 0 to 7");
}

}  // namespace caltool
