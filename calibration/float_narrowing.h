// Checked narrowing of a calibration number to single precision.
#ifndef KRA64_CALIBRATION_FLOAT_NARROWING_H
#define KRA64_CALIBRATION_FLOAT_NARROWING_H

#include <boost/numeric/conversion/cast.hpp>

namespace TavoKra {

// Rounds to the nearest float. Throws boost::numeric::negative_overflow or
// positive_overflow ("bad numeric conversion: negative overflow" / "...
// positive overflow") beyond the finite float range, infinities included;
// a not-a-number stays one.
inline float narrowToFloat(double value) {
    return boost::numeric_cast<float>(value);
}

}  // namespace TavoKra

#endif
