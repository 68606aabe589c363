// The host's calls on a Capture while its thread appends frames, for
// ThreadSanitizer: every call must take the lock.
#include "capture/capture.h"

#include "eventually.h"
#include "fake_tavokra.h"

#include <gtest/gtest.h>

#include <vector>

using TavoKra::Capture;
using TavoKra::SensorFrame;

// Steps as the host makes them, with the averaging count set last: the
// time between two steps, when the thread appends, follows that call.
TEST(ConcurrentCalls, StepsWhileBatchesArrive) {
    fake::reset();
    const int batches = 100;
    for (int n = 1; n <= batches; ++n) fake::queueFrame(std::vector<float>(64, 2.5f * static_cast<float>(n)), 0, n);
    Capture capture("usb", "");

    int32_t count = 0;
    SensorFrame newest{};
    ASSERT_TRUE(eventually([&] {
        EXPECT_EQ(capture.errorText(), "");
        newest = capture.averageFrame();
        capture.setAverageCount(count++ % 16 + 1);
        return newest.counter == static_cast<uint64_t>(batches);
    }));
    capture.stop();
    EXPECT_EQ(fake::queuedBatches(), 0);
}
