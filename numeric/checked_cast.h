// Boost's checked numeric conversion with the module's own fixed overflow
// texts: the host shows them, whatever the conversion library's wording.
#ifndef KRA64_NUMERIC_CHECKED_CAST_H
#define KRA64_NUMERIC_CHECKED_CAST_H

#include <boost/numeric/conversion/cast.hpp>

namespace TavoKra {

struct PositiveOverflow : boost::numeric::positive_overflow {
    const char* what() const noexcept override { return "bad numeric conversion: positive overflow"; }
};
struct NegativeOverflow : boost::numeric::negative_overflow {
    const char* what() const noexcept override { return "bad numeric conversion: negative overflow"; }
};

// boost::numeric_cast<Target>: throws the overflow of the value's sign when
// the value lies beyond Target's range. Narrowing a double to float rounds to
// the nearest float; infinities overflow and a not-a-number stays one.
template <typename Target, typename Source>
Target checkedCast(Source value) {
    try {
        return boost::numeric_cast<Target>(value);
    } catch (const boost::numeric::negative_overflow&) {
        throw NegativeOverflow();
    } catch (const boost::numeric::positive_overflow&) {
        throw PositiveOverflow();
    }
}

}  // namespace TavoKra

#endif
