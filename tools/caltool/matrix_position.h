// A place in the 8 x 8 sensor matrix, and the diagonal that reaches the
// module's output pins.
#ifndef KRA64_CALTOOL_MATRIX_POSITION_H
#define KRA64_CALTOOL_MATRIX_POSITION_H

#include "device/sensor_layout.h"

#include <string>

namespace caltool {

using TavoKra::matrixSize;

struct MatrixPosition {
    int row;
    int column;
};

// Row j, column j is shown on the output "Sensor j".
inline bool isDiagonal(const MatrixPosition& position) {
    return position.row == position.column;
}

inline std::string positionName(const MatrixPosition& position) {
    return "row " + std::to_string(position.row) + ", column " + std::to_string(position.column);
}

// "ROW,COLUMN" with both in 0..7; throws UsageError otherwise.
MatrixPosition parsePosition(const std::string& text);

}  // namespace caltool

#endif
