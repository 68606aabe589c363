// The frame store's mean, frame by frame and through its block sums.
#include "capture/frame_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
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
        // Up to exactLimit frames are summed in single precision.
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
