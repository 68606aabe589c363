// A support point with the spread of the readings behind it, as fit
// measured it.
#ifndef KRA64_CALTOOL_MEASURED_POINT_H
#define KRA64_CALTOOL_MEASURED_POINT_H

#include "caltool/matrix_position.h"

#include <array>
#include <vector>

namespace caltool {

struct MeasuredPoint {
    float x;
    float y;
    double spread;  // standard deviation of the frames behind x, in x's unit
};

// By position, row * 8 + column.
using MeasuredCurves = std::array<std::vector<MeasuredPoint>, matrixSize * matrixSize>;

}  // namespace caltool

#endif
