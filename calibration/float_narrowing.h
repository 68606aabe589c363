// Checked narrowing of a calibration number to single precision.
#ifndef KRA64_CALIBRATION_FLOAT_NARROWING_H
#define KRA64_CALIBRATION_FLOAT_NARROWING_H

#include <boost/numeric/conversion/cast.hpp>

namespace TavoKra {

// Boost's overflow errors, carrying the module's own fixed texts.
struct FloatPositiveOverflow : boost::numeric::positive_overflow {
    const char* what() const noexcept override { return "bad numeric conversion: positive overflow"; }
};
struct FloatNegativeOverflow : boost::numeric::negative_overflow {
    const char* what() const noexcept override { return "bad numeric conversion: negative overflow"; }
};

// Rounds to the nearest float. Beyond the finite float range, infinities
// included, throws the overflow of its sign; a not-a-number stays one.
inline float narrowToFloat(double value) {
    try {
        return boost::numeric_cast<float>(value);
    } catch (const boost::numeric::negative_overflow&) {
        throw FloatNegativeOverflow();
    } catch (const boost::numeric::positive_overflow&) {
        throw FloatPositiveOverflow();
    }
}

}  // namespace TavoKra

#endif
