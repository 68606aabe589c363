// How many frames the store keeps while no step averages them, to the frame.
#include "capture/capture.h"

#include "eventually.h"
#include "fake_tavokra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using TavoKra::Capture;
using TavoKra::SensorFrame;

namespace {

SensorFrame frameOf(float value, int number) {
    SensorFrame frame{};
    for (float& sensor : frame.sensors) sensor = value;
    frame.digitalPort = static_cast<uint16_t>(number);
    frame.counter = static_cast<uint64_t>(number);
    return frame;
}

}  // namespace

// The frames beyond the bound read 1000000 and the newest ones 1, 2, ...,
// kept: every partial sum is an integer below 2^24, so the mean is exact,
// and one frame kept too many or too few moves it by far more than a float
// step.
TEST(StoreBound, KeepsExactlyTheNewestFramesWhileNobodyAverages) {
    static_assert(Capture::maxStoredFrames == 4096, "the expected means below are for a bound of 4096");
    struct Case {
        const char* what;
        int32_t countWhileAppending;
        int appended;
        int kept;
        float mean;  // of 1 .. kept
    };
    const Case cases[] = {
        {"averaging count 8: the bound", 8, 5000, 4096, 2048.5f},
        {"averaging count 1", 1, 4097, 4096, 2048.5f},
        {"averaging count 4096", 4096, 4500, 4096, 2048.5f},
        {"averaging count 5000 above the bound", 5000, 6000, 5000, 2500.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        Capture capture("none", "");
        ASSERT_TRUE(eventually([&] { return capture.errorText() == "Unknown bus."; }));
        capture.setAverageCount(c.countWhileAppending);

        // In batches of up to 32, as the capture thread appends them.
        std::vector<SensorFrame> batch;
        for (int number = 1; number <= c.appended; ++number) {
            const int fromNewest = c.appended - number;  // 0 for the newest
            const float value = fromNewest < c.kept ? static_cast<float>(c.kept - fromNewest) : 1000000.0f;
            batch.push_back(frameOf(value, number));
            if (batch.size() == 32 || number == c.appended) {
                capture.appendFrames(batch);
                batch.clear();
            }
        }

        // A count above everything kept averages over the whole store.
        capture.setAverageCount(60000);
        const SensorFrame average = capture.averageFrame();
        EXPECT_EQ(average.sensors[0], c.mean);
        EXPECT_EQ(average.sensors[63], c.mean);
        EXPECT_EQ(average.counter, static_cast<uint64_t>(c.appended));
        capture.stop();
    }
}
