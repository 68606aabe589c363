// The frame store's mean: the specified arithmetic at every count, and a
// kept mean that follows every change of the frames held.
#include "capture/frame_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using TavoKra::FrameStore;
using TavoKra::SensorFrame;

namespace {

// Frame n carries n / 8 in sensor k + n % 7, and n elsewhere.
SensorFrame numbered(uint64_t n) {
    SensorFrame frame{};
    for (int k = 0; k < 64; ++k) frame.sensors[k] = static_cast<float>(n);
    frame.sensors[n % 7] = static_cast<float>(n) / 8.0f;
    for (int k = 0; k < 4; ++k) frame.analogInputs[k] = -static_cast<float>(n);
    frame.digitalPort = static_cast<uint16_t>(n);
    frame.counter = n;
    return frame;
}

// The mean of frames first .. first + count - 1, in double precision.
double expectedSensor(uint64_t first, std::size_t count, int k) {
    double sum = 0;
    for (uint64_t n = first; n < first + count; ++n) sum += numbered(n).sensors[k];
    return sum / static_cast<double>(count);
}

}  // namespace

TEST(FrameStore, MeanOverAnyWindowMatchesTheFrames) {
    struct Case {
        std::size_t appended;  // frames 0 .. appended - 1, in batches of 100
        std::size_t kept;      // then the newest this many are kept
    };
    const Case cases[] = {
        {10, 10},     {1024, 1024}, {1025, 1025},   {1100, 1030},  {3000, 1025},
        {3000, 2999}, {5000, 4096}, {70000, 65536}, {70000, 1023}, {70001, 3333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.appended << " appended, " << c.kept << " kept");
        FrameStore store;
        for (std::size_t n = 0; n < c.appended; n += 100) {
            std::vector<SensorFrame> batch;
            for (std::size_t i = n; i < std::min(n + 100, c.appended); ++i) batch.push_back(numbered(i));
            store.append(batch);
        }
        store.keepNewest(c.kept);
        ASSERT_EQ(store.size(), c.kept);
        const uint64_t first = c.appended - c.kept;
        const SensorFrame mean = store.average();
        // Single-precision sums of these frames stay this close to the
        // exact mean.
        const double tolerance = 2e-5;
        for (int k : {0, 3, 6, 63}) {
            const double expected = expectedSensor(first, c.kept, k);
            EXPECT_NEAR(mean.sensors[k], expected, std::abs(expected) * tolerance + 1e-6) << "sensor " << k;
        }
        EXPECT_NEAR(mean.analogInputs[2], -(static_cast<double>(first) + static_cast<double>(c.appended - 1)) / 2,
                    static_cast<double>(c.appended) * tolerance);
        EXPECT_EQ(mean.counter, c.appended - 1);
    }
}

TEST(FrameStore, ANotANumberLeavesTheMeanWithItsFrame) {
    FrameStore store;
    SensorFrame broken = numbered(0);
    broken.sensors[5] = std::numeric_limits<float>::quiet_NaN();
    store.append({broken});
    std::vector<SensorFrame> ones(5000, numbered(1));
    store.append(ones);
    EXPECT_TRUE(std::isnan(store.average().sensors[5]));
    store.keepNewest(5000);
    EXPECT_FLOAT_EQ(store.average().sensors[5], 1.0f);
    store.clear();
    EXPECT_EQ(store.average().sensors[5], 0.0f);
    store.append(ones);
    EXPECT_FLOAT_EQ(store.average().sensors[0], 1.0f);
}

namespace {

uint32_t mix(uint64_t n) {
    n = (n ^ (n >> 31)) * 0x9E3779B97F4A7C15ull;
    n ^= n >> 29;
    n *= 0xBF58476D1CE4E5B9ull;
    n ^= n >> 32;
    return static_cast<uint32_t>(n);
}

// Value k (sensors, then analog inputs) of frame n: signs and magnitudes
// over 24 binary orders, so that the order of additions shows in the sums.
float scatteredValue(uint64_t n, int k) {
    const uint32_t h = mix(n * 131 + static_cast<uint64_t>(k));
    const float unit = static_cast<float>(h & 0xFFFFFF) / 16777216.0f - 0.5f;
    return std::ldexp(unit, static_cast<int>((h >> 24) % 24) - 8);
}

SensorFrame scattered(uint64_t n) {
    SensorFrame frame{};
    for (int k = 0; k < 64; ++k) frame.sensors[k] = scatteredValue(n, k);
    for (int k = 0; k < 4; ++k) frame.analogInputs[k] = scatteredValue(n, 64 + k);
    frame.digitalPort = static_cast<uint16_t>(n);
    frame.counter = n;
    return frame;
}

// Frames 0 .. appended - 1 in batches of 100, then the newest `kept` kept.
FrameStore scatteredStore(std::size_t appended, std::size_t kept) {
    FrameStore store;
    for (std::size_t n = 0; n < appended; n += 100) {
        std::vector<SensorFrame> batch;
        for (std::size_t i = n; i < std::min(n + 100, appended); ++i) batch.push_back(scattered(i));
        store.append(batch);
    }
    store.keepNewest(kept);
    return store;
}

// The mean of scattered frames first .. first + count - 1 as the arithmetic
// is specified: single-precision sums from the newest frame to the oldest,
// divided by float(count). With newestFirst false, oldest first instead.
std::vector<float> specifiedMean(uint64_t first, std::size_t count, bool newestFirst = true) {
    std::vector<float> sums(68, 0.0f);
    for (std::size_t i = 0; i < count; ++i) {
        const uint64_t n = newestFirst ? first + count - 1 - i : first + i;
        for (int k = 0; k < 68; ++k) sums[k] += scatteredValue(n, k);
    }
    for (float& sum : sums) sum /= static_cast<float>(count);
    return sums;
}

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The values the mean gives, sensors then analog inputs.
std::vector<float> valuesOf(const SensorFrame& frame) {
    std::vector<float> values(frame.sensors, frame.sensors + 64);
    values.insert(values.end(), frame.analogInputs, frame.analogInputs + 4);
    return values;
}

void expectBitsEqual(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < actual.size(); ++k) {
        EXPECT_EQ(bitsOf(actual[k]), bitsOf(expected[k]))
            << "value " << k << ": " << actual[k] << " instead of " << expected[k];
    }
}

}  // namespace

TEST(FrameStore, MeanIsTheSpecifiedSinglePrecisionSumAtEveryCount) {
    struct Case {
        std::size_t appended;
        std::size_t kept;
    };
    // Beyond 1,024 frames the store used to sum in double precision over
    // blocks, which changed results.
    const Case cases[] = {{1, 1},       {1024, 1024}, {1100, 1024},   {1025, 1025},  {5000, 1025},
                          {4096, 4096}, {4097, 4096}, {65536, 65536}, {70000, 65536}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.appended << " appended, " << c.kept << " kept");
        FrameStore store = scatteredStore(c.appended, c.kept);
        const uint64_t first = c.appended - c.kept;
        const std::vector<float> expected = specifiedMean(first, c.kept);
        if (c.kept > 1) {
            // The frames are such that adding them in another order would
            // give other results.
            const std::vector<float> oldestFirst = specifiedMean(first, c.kept, false);
            std::size_t differing = 0;
            for (int k = 0; k < 68; ++k) differing += bitsOf(oldestFirst[k]) != bitsOf(expected[k]);
            EXPECT_GT(differing, 10u);
        }
        const SensorFrame mean = store.average();
        expectBitsEqual(valuesOf(mean), expected);
        EXPECT_EQ(mean.counter, c.appended - 1);
        EXPECT_EQ(mean.digitalPort, static_cast<uint16_t>(c.appended - 1));
    }
}

// Means of scattered frames as this store computed them before it was made
// faster, bit for bit.
TEST(FrameStore, MeansUpTo1024FramesAreThoseOfBefore) {
    struct Case {
        std::size_t kept;  // of kept + 10 frames appended at once
        uint32_t sensor0, sensor45, analog3;
    };
    const Case cases[] = {
        {1, 0x415c31a0, 0xc0cef6a6, 0xbe177792},    {2, 0x40dc0bae, 0xc04f08e1, 0xc23c52ca},
        {37, 0xc2c91e56, 0xc37d0924, 0x43653353},   {1000, 0xc27d9325, 0x42b79ba6, 0x4299a53e},
        {1024, 0xc23d2c3c, 0x42a1e070, 0x4284028b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kept << " frames");
        FrameStore store;
        std::vector<SensorFrame> batch;
        for (uint64_t n = 0; n < c.kept + 10; ++n) batch.push_back(scattered(n));
        store.append(batch);
        store.keepNewest(c.kept);
        const SensorFrame mean = store.average();
        EXPECT_EQ(bitsOf(mean.sensors[0]), c.sensor0);
        EXPECT_EQ(bitsOf(mean.sensors[45]), c.sensor45);
        EXPECT_EQ(bitsOf(mean.analogInputs[3]), c.analog3);
    }
}

// The store hands out a kept mean while no frame came or went; every change
// of the frames held must show in the next mean.
TEST(FrameStore, EveryChangeOfTheFramesShowsInTheNextMean) {
    FrameStore store = scatteredStore(300, 300);
    expectBitsEqual(valuesOf(store.average()), specifiedMean(0, 300));
    expectBitsEqual(valuesOf(store.average()), specifiedMean(0, 300));

    store.append({});
    store.keepNewest(300);
    store.keepNewest(1000);
    expectBitsEqual(valuesOf(store.average()), specifiedMean(0, 300));

    store.keepNewest(299);
    expectBitsEqual(valuesOf(store.average()), specifiedMean(1, 299));

    store.append({scattered(300)});
    SensorFrame mean = store.average();
    expectBitsEqual(valuesOf(mean), specifiedMean(1, 300));
    EXPECT_EQ(mean.counter, 300u);

    store.clear();
    mean = store.average();
    expectBitsEqual(valuesOf(mean), std::vector<float>(68, 0.0f));
    EXPECT_EQ(mean.counter, 0u);

    // Shrinking to a few frames and growing again keeps them in order.
    store = scatteredStore(5000, 5000);
    store.keepNewest(3);
    expectBitsEqual(valuesOf(store.average()), specifiedMean(4997, 3));
    std::vector<SensorFrame> batch;
    for (uint64_t n = 5000; n < 5100; ++n) batch.push_back(scattered(n));
    store.append(batch);
    expectBitsEqual(valuesOf(store.average()), specifiedMean(4997, 103));
}

// The sums start from zero, so that a single frame is not simply handed
// back: its -0 comes out as +0, like the mean of any count.
TEST(FrameStore, ASingleFrameIsAddedToZeroBeforeItIsDivided) {
    SensorFrame frame = scattered(7);
    frame.sensors[0] = -0.0f;
    frame.sensors[63] = -0.0f;
    frame.analogInputs[3] = -0.0f;
    FrameStore store;
    store.append({scattered(6), frame});
    store.keepNewest(1);
    const SensorFrame& mean = store.average();
    EXPECT_EQ(bitsOf(mean.sensors[0]), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(mean.sensors[63]), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(mean.analogInputs[3]), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(mean.sensors[1]), bitsOf(frame.sensors[1]));
    EXPECT_EQ(mean.counter, 7u);
}
