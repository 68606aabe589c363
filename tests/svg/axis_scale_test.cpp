// The axes' round ticks, as kra64-host's and kra64-cal's plots draw them.
#include "svg/axis_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using svg::AxisScale;

TEST(AxisScale, RoundTicksCoveringTheRange) {
    const struct {
        double low, high;
        std::vector<double> ticks;
    } cases[] = {
        {-0.2, 2.2, {-0.5, 0, 0.5, 1, 1.5, 2, 2.5}},
        {0, 60, {0, 20, 40, 60}},
        {5, 5, {4, 4.5, 5, 5.5, 6}},
        {-3e38, 3e38, {-4e38, -2e38, 0, 2e38, 4e38}},
    };
    for (const auto& c : cases) {
        const AxisScale scale(c.low, c.high, c.high - c.low > 10 ? 4 : 5);
        ASSERT_EQ(scale.ticks().size(), c.ticks.size()) << c.low << ".." << c.high;
        for (std::size_t i = 0; i < c.ticks.size(); ++i)
            EXPECT_NEAR(scale.ticks()[i], c.ticks[i], 1e-9 * (1 + std::fabs(c.ticks[i])));
        EXPECT_LE(scale.low(), c.low);
        EXPECT_GE(scale.high(), c.high);
    }
    const AxisScale tiny(1e-40, 3e-40, 4);
    EXPECT_GE(tiny.ticks().size(), 3u);
}

TEST(AxisScale, TickDecimalsShowEveryStep) {
    const struct {
        double low, high;
        int decimals;
    } cases[] = {{0, 60, 0}, {0, 1, 1}, {0.001, 0.003, 4}, {0, 9.95, 0}, {-1e300, 1e300, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(AxisScale(c.low, c.high, 5).decimals(), c.decimals) << c.low << ".." << c.high;
    }
}

TEST(AxisScale, LargeValuesGetDistinctTicks) {
    const AxisScale scale(1e17, 1e17 + 2, 5);
    ASSERT_GE(scale.ticks().size(), 2u);
    for (std::size_t i = 1; i < scale.ticks().size(); ++i) EXPECT_GT(scale.ticks()[i], scale.ticks()[i - 1]);
}

}  // namespace
