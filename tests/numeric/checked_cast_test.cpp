/*
 * Checks checkedCast when it narrows double to float and int32_t to uint16_t. In-range values
 * convert, with float rounding. Out-of-range values throw boost::numeric::bad_numeric_cast, whose
 * what() text names the sign of the overflow.
 */
#include "numeric/checked_cast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

using TavoKra::checkedCast;

namespace {

// Fixes the target type as float, so every case below uses the double-to-float path.
float narrowToFloat(double value) {
    return checkedCast<float>(value);
}

}  // namespace

TEST(FloatNarrowing, RoundsInsideTheFloatRange) {
    const double largest = 3.4028234663852886e38;
    // The double equal to the largest float maps exactly onto max() and lowest(), so the bounds
    // themselves are accepted.
    EXPECT_EQ(narrowToFloat(largest), std::numeric_limits<float>::max());
    EXPECT_EQ(narrowToFloat(-largest), std::numeric_limits<float>::lowest());
    EXPECT_EQ(narrowToFloat(0.1), 0.1f);
    // Values too small for float become zero rather than throwing, and -1e-50 keeps its sign as
    // negative zero; NaN passes through unchanged.
    EXPECT_EQ(narrowToFloat(1e-50), 0.0f);
    EXPECT_TRUE(std::signbit(narrowToFloat(-1e-50)));
    EXPECT_TRUE(std::isnan(narrowToFloat(std::numeric_limits<double>::quiet_NaN())));
}

TEST(FloatNarrowing, OverflowsCarryTheirFixedTexts) {
    struct Case {
        double value;
        const char* message;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1e39, "bad numeric conversion: positive overflow"},
        {std::nextafter(3.4028234663852886e38, inf), "bad numeric conversion: positive overflow"},
        {inf, "bad numeric conversion: positive overflow"},
        {std::numeric_limits<double>::max(), "bad numeric conversion: positive overflow"},
        {-1e39, "bad numeric conversion: negative overflow"},
        {std::nextafter(-3.4028234663852886e38, -inf), "bad numeric conversion: negative overflow"},
        {-inf, "bad numeric conversion: negative overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        try {
            narrowToFloat(c.value);
            // Reached only when the cast returns instead of throwing.
            ADD_FAILURE() << "no exception";
        } catch (const boost::numeric::bad_numeric_cast& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(IntegerNarrowing, KeepsTheRangeAndCarriesTheFixedTexts) {
    struct Case {
        int32_t value;
        const char* message;  // empty: converted
    };
    const Case cases[] = {
        {0, ""},
        {65535, ""},
        {65536, "bad numeric conversion: positive overflow"},
        {INT32_MAX, "bad numeric conversion: positive overflow"},
        {-1, "bad numeric conversion: negative overflow"},
        {INT32_MIN, "bad numeric conversion: negative overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        try {
            EXPECT_EQ(checkedCast<uint16_t>(c.value), c.value);
            // A converted value must belong to a case with an empty message, so a case that
            // expects an error but converts fails here.
            EXPECT_STREQ("", c.message);
        } catch (const boost::numeric::bad_numeric_cast& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}
