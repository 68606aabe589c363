// The example files shipped with the module must stay valid.
#include "calibration/frame_calibrator.h"

#include <gtest/gtest.h>

#include <string>

using TavoKra::FrameCalibrator;

namespace {

std::string example(const char* name) {
    // Joins the folder named by the KRA64_EXAMPLES_DIR macro with the file name.
    return std::string(KRA64_EXAMPLES_DIR) + "/" + name;
}

}  // namespace

// Only bounds are checked: 2 to 4 points per curve, 0 maps to exactly 0 and 1 maps above 20, and
// every diagonal position is selected.
TEST(ExampleFiles, LinearCalibratesEveryPosition) {
    FrameCalibrator calibrator;
    calibrator.load(example("linear.kracal3"));
    EXPECT_EQ(calibrator.unit(), "N");
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(calibrator.sensitivity(c), 31);
        EXPECT_TRUE(calibrator.selected(c, c));
        for (int r = 0; r < 8; ++r) {
            const std::size_t points = calibrator.pointCount(c, r);
            EXPECT_GE(points, 2u);
            EXPECT_LE(points, 4u);
            EXPECT_EQ(calibrator.curve(c, r).evaluate(0.0f), 0.0f);
            EXPECT_GT(calibrator.curve(c, r).evaluate(1.0f), 20.0f);
        }
    }
}

// Only the curve at column 2, row 2 has points (three). Every sensitivity is 31.
TEST(ExampleFiles, DiagonalTwoHasOneCurve) {
    FrameCalibrator calibrator;
    calibrator.load(example("diagonal-2.kracal3"));
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(calibrator.sensitivity(c), 31);
        for (int r = 0; r < 8; ++r) EXPECT_EQ(calibrator.pointCount(c, r), c == 2 && r == 2 ? 3u : 0u);
    }
    // Exact comparison: the curve gives 25 at raw 1 without rounding error.
    EXPECT_EQ(calibrator.curve(2, 2).evaluate(1.0f), 25.0f);
}

// No position has points, so every curve is the identity.
TEST(ExampleFiles, MinimalIsUncalibrated) {
    FrameCalibrator calibrator;
    calibrator.load(example("minimal.kracal3"));
    EXPECT_EQ(calibrator.unit(), "N");
    EXPECT_EQ(calibrator.enableMode(), 0);
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(calibrator.sensitivity(c), 31);
        for (int r = 0; r < 8; ++r) EXPECT_EQ(calibrator.pointCount(c, r), 0u);
    }
}
