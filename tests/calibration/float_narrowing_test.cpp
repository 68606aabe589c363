/*
 * Tests narrowToFloat, which turns a double into a float. Inside the float range it rounds to
 * nearest, underflow gives a zero with the input's sign, and NaN passes through as NaN. Values
 * beyond the largest float, even the next double above it, and both infinities throw
 * boost::numeric::bad_numeric_cast with a fixed message that names the direction of the overflow.
 */
#include "calibration/float_narrowing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using TavoKra::narrowToFloat;

TEST(FloatNarrowing, RoundsInsideTheFloatRange) {
    // The largest float written exactly as a double, so it narrows without an error.
    const double largest = 3.4028234663852886e38;
    EXPECT_EQ(narrowToFloat(largest), std::numeric_limits<float>::max());
    EXPECT_EQ(narrowToFloat(-largest), std::numeric_limits<float>::lowest());
    EXPECT_EQ(narrowToFloat(0.1), 0.1f);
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
    // A value that narrows without throwing is reported by ADD_FAILURE.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        try {
            narrowToFloat(c.value);
            ADD_FAILURE() << "no exception";
        } catch (const boost::numeric::bad_numeric_cast& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}
