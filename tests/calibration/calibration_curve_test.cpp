/*
 * Tests for CalibrationCurve, covering the order in which points are stored, and checking that a
 * bulk assign gives the same points as inserting them one at a time, bit for bit. They also cover
 * how evaluate interpolates and extrapolates, and that it rounds to single precision after every
 * operation. Random tests check that the bisection segment search picks the segment a plain scan
 * from the first point picks. Small helpers build curves in a known order, print them as text for
 * readable failures, and compare either whole curves by their bytes or single floats with NaN
 * counted as equal to NaN.
 */
#include "calibration/calibration_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using TavoKra::CalibrationCurve;
using TavoKra::CalibrationPoint;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Reference builder: calls insert once per point, in read order, so that assign can be checked
// against it.
CalibrationCurve insertedOneByOne(const std::vector<CalibrationPoint>& points) {
    CalibrationCurve curve;
    for (const CalibrationPoint& p : points) curve.insert(p);
    return curve;
}

// The points as (x, y) with NaN written out, for readable failures.
std::string describe(const CalibrationCurve& curve) {
    std::string text;
    for (const CalibrationPoint& p : curve.points()) {
        // Only x is tested for NaN, so a NaN x prints as "nan" whatever its sign bit; the y values
        // in these tests are finite. std::to_string prints six decimals, so the point (1, 7)
        // prints as "(1.000000,7.000000)".
        text += "(" + (std::isnan(p.x) ? std::string("nan") : std::to_string(p.x)) + "," + std::to_string(p.y) + ")";
    }
    return text;
}

// Compares raw bytes, so signed zeros and NaN points only match when their bits and places match.
// memcmp is skipped for empty curves, because data() of an empty vector may be null.
bool sameBits(const CalibrationCurve& a, const CalibrationCurve& b) {
    return a.pointCount() == b.pointCount() &&
           (a.pointCount() == 0 ||
            std::memcmp(a.points().data(), b.points().data(), a.pointCount() * sizeof(CalibrationPoint)) == 0);
}

// A curve whose points are in exactly the given order (sorted as a curve is).
CalibrationCurve curveInOrder(std::vector<CalibrationPoint> points) {
    // Read in reverse, equal x come out in the given order.
    std::vector<CalibrationPoint> read(points.rbegin(), points.rend());
    CalibrationCurve curve;
    // The given points must already be in ascending x for the stored order to equal the given
    // order; the evaluate test checks this through the y values.
    curve.assign(read);
    return curve;
}

// NaN equals NaN here; other values use ==, so 0 and -0 count as equal.
bool sameFloat(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b;
}

}  // namespace

// Every expected order follows from placing each new point before the first stored point whose x
// is not less than its own. For "after a not-a-number": (2,1) alone; NaN goes to the front; (1,3)
// goes to the front, because NaN<1 is false; (3,4) goes after (1,3) and before NaN, giving the
// order (1,3)(3,4)(nan)(2,1).
TEST(CalibrationCurveInsert, KeepsAscendingXWithTheLatestOfEqualXFirst) {
    struct Case {
        const char* name;
        std::vector<CalibrationPoint> read;
        const char* stored;
    };
    const Case cases[] = {
        {"any order", {{3, 30}, {1, 10}, {2, 20}}, "(1.000000,10.000000)(2.000000,20.000000)(3.000000,30.000000)"},
        {"ties", {{1, 5}, {1, 7}}, "(1.000000,7.000000)(1.000000,5.000000)"},
        {"ties among others",
         {{2, 1}, {1, 2}, {2, 3}, {3, 4}, {2, 5}},
         "(1.000000,2.000000)(2.000000,5.000000)(2.000000,3.000000)(2.000000,1.000000)(3.000000,4.000000)"},
        {"signed zeros are equal", {{0, 1}, {-0.0f, 2}}, "(-0.000000,2.000000)(0.000000,1.000000)"},
        {"not-a-number to the front", {{1, 1}, {kNaN, 2}}, "(nan,2.000000)(1.000000,1.000000)"},
        // Points after a not-a-number are sorted among themselves in front of it.
        {"after a not-a-number",
         {{2, 1}, {kNaN, 2}, {1, 3}, {3, 4}},
         "(1.000000,3.000000)(3.000000,4.000000)(nan,2.000000)(2.000000,1.000000)"},
        {"two not-a-numbers",
         {{kNaN, 1}, {5, 2}, {kNaN, 3}, {4, 4}},
         "(4.000000,4.000000)(nan,3.000000)(5.000000,2.000000)(nan,1.000000)"},
    };
    // Each case is stored both ways, and both must print the same text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CalibrationCurve oneByOne = insertedOneByOne(c.read);
        EXPECT_EQ(describe(oneByOne), c.stored);
        CalibrationCurve bulk;
        bulk.assign(c.read);
        EXPECT_EQ(describe(bulk), c.stored);
    }
}

TEST(CalibrationCurveInsert, BulkAssignEqualsInsertingOneByOneOnRandomPoints) {
    // Few distinct x values, so that ties, signed zeros, infinities and
    // not-a-numbers meet often.
    const float xs[] = {-1.0f, 0.0f, -0.0f, 1.0f, 2.0f, 2.5f, kInf, -kInf, kNaN, -kNaN};
    // A fixed seed keeps the random cases the same on every run.
    std::mt19937 random(1234);
    std::uniform_int_distribution<std::size_t> pickX(0, std::size(xs) - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 5000; ++round) {
        std::vector<CalibrationPoint> read;
        for (int n = length(random); n > 0; --n) {
            // y is the point's read index, so every point can be told apart and the byte
            // comparison catches a swap between points with equal x.
            read.push_back({xs[pickX(random)], static_cast<float>(read.size())});
        }
        CalibrationCurve bulk;
        bulk.insert({7.0f, -1.0f});  // assign starts from scratch
        bulk.assign(read);
        const CalibrationCurve oneByOne = insertedOneByOne(read);
        // Bytes rather than == are compared, so NaN x and the sign of zero are compared too.
        ASSERT_TRUE(sameBits(bulk, oneByOne)) << "one by one " << describe(oneByOne) << "\nbulk " << describe(bulk);
    }
}

// Empty curves return raw unchanged. A single point (2,4) gives 2, 6 and -2 at raw 1, 3 and -1,
// all on the line through the origin. A single point (0,0.5) gives 0.5, 1 and 2 at raw 0, 1 and 3.
// For equal x, t is taken as 0, so (5,1),(5,3) gives 1 everywhere, even for a NaN raw. In "equal x
// inside", raw 7 uses the segment (5,3)-(10,8): 3 + 5*(2/5) = 5.
TEST(CalibrationCurveEvaluate, InterpolatesAndExtrapolatesLinearly) {
    struct Case {
        const char* name;
        std::vector<CalibrationPoint> points;
        float raw;
        float expected;
    };
    const Case cases[] = {
        {"empty", {}, 1.25f, 1.25f},
        {"empty, negative", {}, -3.0f, -3.0f},
        {"single positive x, between", {{2, 4}}, 1, 2},
        {"single positive x, beyond", {{2, 4}}, 3, 6},
        {"single positive x, below zero", {{2, 4}}, -1, -2},
        {"single negative x", {{-2, 4}}, -1, 2},
        {"single negative x, above zero", {{-2, 4}}, 1, -2},
        {"single point on the y axis", {{0, 0.5f}}, 0, 0.5f},
        {"single point on the y axis, at 1", {{0, 0.5f}}, 1, 1},
        {"single point on the y axis, beyond", {{0, 0.5f}}, 3, 2},
        {"single point at -0", {{-0.0f, 0.5f}}, 3, 2},
        {"two points, between", {{0, 0}, {10, 100}}, 5, 50},
        {"two points, below", {{0, 0}, {10, 100}}, -1, -10},
        // 12 / 10 rounds up in single precision: one float step above 120.
        {"two points, above", {{0, 0}, {10, 100}}, 12, 120.00000762939453f},
        {"two points, at the first", {{0, 0}, {10, 100}}, 0, 0},
        {"three points, at the middle", {{0, 0}, {10, 100}, {20, 150}}, 10, 100},
        {"three points, second segment", {{0, 0}, {10, 100}, {20, 150}}, 15, 125},
        {"three points, above", {{0, 0}, {10, 100}, {20, 150}}, 25, 175},
        {"three points, below", {{0, 0}, {10, 100}, {20, 150}}, -10, -100},
        {"three points, at the last", {{0, 0}, {10, 100}, {20, 150}}, 20, 150},
        {"equal x, below", {{5, 1}, {5, 3}}, 4, 1},
        {"equal x, at", {{5, 1}, {5, 3}}, 5, 1},
        {"equal x, above", {{5, 1}, {5, 3}}, 6, 1},
        {"equal x inside", {{0, 0}, {5, 1}, {5, 3}, {10, 8}}, 7, 5},
        {"infinite raw, last segment", {{0, 0}, {10, 100}}, kInf, kInf},
        {"not-a-number raw, equal first x", {{5, 1}, {5, 3}}, kNaN, 1},
        {"not-a-number raw, empty", {}, kNaN, kNaN},
        {"not-a-number raw, single point", {{2, 4}}, kNaN, kNaN},
        {"not-a-number raw, single point on the y axis", {{0, 4}}, kNaN, kNaN},
        {"not-a-number raw, two points", {{0, 0}, {10, 100}}, kNaN, kNaN},
        {"single not-a-number point", {{kNaN, 4}}, 1, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // curveInOrder is used so the points sit in the listed order, which the next two lines
        // confirm by y before evaluating.
        const CalibrationCurve curve = curveInOrder(c.points);
        ASSERT_EQ(curve.pointCount(), c.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i) ASSERT_EQ(curve.point(i).y, c.points[i].y);
        const float got = curve.evaluate(c.raw);
        // sameFloat lets the NaN expectations match.
        EXPECT_TRUE(sameFloat(got, c.expected)) << got;
    }
}

TEST(CalibrationCurveEvaluate, RoundsEveryStepToSinglePrecision) {
    // A.y + (B.y - A.y) * ((x - A.x) / (B.x - A.x)) with a rounding after
    // each operation; a fused multiply-add or wider intermediates differ.
    std::mt19937 random(99);
    // Bounded values keep every intermediate finite.
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    int fusedWouldDiffer = 0;
    for (int i = 0; i < 20000; ++i) {
        CalibrationPoint a{value(random), value(random)};
        CalibrationPoint b{value(random), value(random)};
        // The points are ordered by x, and equal x are skipped, because the reference formula
        // below would divide by zero.
        if (b.x < a.x) std::swap(a, b);
        if (a.x == b.x) continue;
        const float raw = value(random);
        CalibrationCurve curve;
        curve.insert(a);
        curve.insert(b);

        // Each volatile store forces a single-precision rounding after each operation, so the
        // compiler can neither fuse them nor keep wider intermediates.
        volatile float offset = raw - a.x;
        volatile float width = b.x - a.x;
        volatile float t = offset / width;
        volatile float rise = b.y - a.y;
        volatile float scaled = rise * t;
        volatile float expected = a.y + scaled;
        const float got = curve.evaluate(raw);
        // memcmp makes -0 and 0, or two different roundings, fail.
        ASSERT_EQ(std::memcmp(&got, const_cast<float*>(&expected), sizeof got), 0) << i;
        // Counts the inputs where a fused multiply-add gives another result, so the test proves it
        // can detect a fused evaluate.
        if (std::fma(rise, t, a.y) != expected) ++fusedWouldDiffer;
    }
    EXPECT_GT(fusedWouldDiffer, 0);  // the check above can tell the difference
}

// The segment search by bisection must pick the segment the plain scan from
// the first point picks, also for curves with equal and not-a-number x.
TEST(CalibrationCurveEvaluate, FindsTheSegmentTheScanFromTheFirstPointFinds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> small(-4, 4);
    std::uniform_int_distribution<int> size(2, 12);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int round = 0; round < 5000; ++round) {
        CalibrationCurve curve;
        const int n = size(random);
        for (int i = 0; i < n; ++i) {
            // About 8 in 100 x values are NaN, and the rest are integers from -4 to 4, so ties and
            // NaN points occur often.
            const float x = percent(random) < 8 ? nan : static_cast<float>(small(random));
            curve.insert({x, static_cast<float>(small(random))});
        }
        const std::vector<CalibrationPoint>& p = curve.points();
        // The raw values lie before, on, between and beyond the point x values, and include NaN
        // and both infinities.
        for (float raw : {nan, inf, -inf, -5.0f, -4.0f, -1.5f, 0.0f, 0.5f, 2.0f, 4.0f, 4.5f}) {
            std::size_t k = 0;
            // k ends at the last index whose x the scan passed, or 0. With x values {0,10,20}, raw
            // 15 gives k=1 (segment 10-20) and raw -10 gives k=0. A NaN raw or a NaN point x stops
            // the scan, because raw > NaN is false.
            for (std::size_t i = 0; i < p.size() && raw > p[i].x; ++i) k = i;
            // The last point has no successor, so a raw value beyond it uses the final segment; n
            // ≥ 2 keeps p.size()-2 valid.
            if (k == p.size() - 1) k = p.size() - 2;
            const CalibrationPoint& a = p[k];
            const CalibrationPoint& b = p[k + 1];
            // Equal x give t = 0, so the result is a.y, as evaluate does for equal x.
            const float t = b.x == a.x ? 0.0f : (raw - a.x) / (b.x - a.x);
            const float expected = a.y + (b.y - a.y) * t;
            const float got = curve.evaluate(raw);
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << "round " << round << ", raw " << raw;
        }
    }
}
