// The frame store, the moving average and the settings of a Capture.
#include "capture/capture.h"

#include "eventually.h"
#include "fake_tavokra.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using TavoKra::Capture;
using TavoKra::SensorFrame;

namespace {

SensorFrame frameOf(float value, uint16_t port = 0, uint64_t counter = 0) {
    SensorFrame frame{};
    for (float& sensor : frame.sensors) sensor = value;
    for (float& analog : frame.analogInputs) analog = value * 2;
    frame.digitalPort = port;
    frame.counter = counter;
    return frame;
}

// Frames valued first, first + 1, ...; port and counter carry the value too.
std::vector<SensorFrame> framesFrom(int first, int count) {
    std::vector<SensorFrame> batch;
    for (int i = first; i < first + count; ++i) {
        batch.push_back(frameOf(static_cast<float>(i), static_cast<uint16_t>(i), static_cast<uint64_t>(i)));
    }
    return batch;
}

// A Capture whose thread ends at once ("Unknown bus."), so that only the
// test feeds its store.
std::unique_ptr<Capture> idleCapture() {
    auto capture = std::make_unique<Capture>("none", "");
    EXPECT_TRUE(eventually([&] { return capture->errorText() == "Unknown bus."; }));
    return capture;
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
    // Threads of released Captures that ended: the owner joins them.
    void TearDown() override { Capture::joinFinishedThreads(); }
};

}  // namespace

TEST_F(CaptureTest, EmptyStoreAveragesToZero) {
    auto capture = idleCapture();
    const SensorFrame average = capture->averageFrame();
    for (float sensor : average.sensors) EXPECT_EQ(sensor, 0.0f);
    for (float analog : average.analogInputs) EXPECT_EQ(analog, 0.0f);
    EXPECT_EQ(average.digitalPort, 0);
    EXPECT_EQ(average.counter, 0u);
    capture->stop();
}

TEST_F(CaptureTest, MovingAverageOverTheNewestFrames) {
    struct Case {
        const char* name;
        int stored;      // frames 0 .. stored - 1
        int32_t count;   // passed to setAverageCount
        float expected;  // mean of the newest frames used
    };
    const Case cases[] = {
        {"fewer frames than the count", 3, 8, 1.0f},
        {"20 frames, count 8", 20, 8, 15.5f},
        {"count 0 takes the newest frame alone", 5, 0, 4.0f},
        {"count -5 takes the newest frame alone", 5, -5, 4.0f},
        {"count 1", 5, 1, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto capture = idleCapture();
        capture->setAverageCount(c.count);
        capture->appendFrames(framesFrom(0, c.stored));
        const SensorFrame average = capture->averageFrame();
        EXPECT_FLOAT_EQ(average.sensors[0], c.expected);
        EXPECT_FLOAT_EQ(average.sensors[63], c.expected);
        EXPECT_FLOAT_EQ(average.analogInputs[3], c.expected * 2);
        // Digital port and counter are the newest frame's, not a mean.
        EXPECT_EQ(average.digitalPort, c.stored - 1);
        EXPECT_EQ(average.counter, static_cast<uint64_t>(c.stored - 1));
        // Averaging does not consume: a repeat call gives the same frame.
        const SensorFrame again = capture->averageFrame();
        EXPECT_FLOAT_EQ(again.sensors[0], c.expected);
        capture->stop();
    }
}

TEST_F(CaptureTest, AveragingDropsOlderFramesForGood) {
    auto capture = idleCapture();
    capture->appendFrames(framesFrom(0, 20));
    EXPECT_FLOAT_EQ(capture->averageFrame().sensors[0], 15.5f);  // 12 .. 19
    capture->setAverageCount(20);
    EXPECT_FLOAT_EQ(capture->averageFrame().sensors[0], 15.5f);  // 0 .. 11 are gone
    capture->appendFrames(framesFrom(20, 2));
    EXPECT_FLOAT_EQ(capture->averageFrame().sensors[0], 16.5f);  // 12 .. 21
    capture->stop();
}

TEST_F(CaptureTest, StoreStaysBoundedWhileNobodyAverages) {
    auto capture = idleCapture();
    // A paused host: batches keep coming, no step averages them.
    for (int batch = 0; batch < 300; ++batch) capture->appendFrames(framesFrom(batch * 32, 32));
    const int total = 300 * 32;

    // The mean over the newest 8 frames is what an unbounded store gives.
    EXPECT_FLOAT_EQ(capture->averageFrame().sensors[0], static_cast<float>(total - 8) + 3.5f);

    // A count above the bound still averages over everything kept, the newest
    // maxStoredFrames frames.
    capture->appendFrames(framesFrom(total, 10000));
    capture->setAverageCount(100000);
    const SensorFrame wide = capture->averageFrame();
    const double newest = total + 10000 - 1;
    const double oldestKept = newest - Capture::maxStoredFrames + 1;
    EXPECT_NEAR(wide.sensors[0], (newest + oldestKept) / 2, 1.0);
    capture->stop();
}

TEST_F(CaptureTest, StoreKeepsAverageCountFramesAboveTheBound) {
    auto capture = idleCapture();
    const int32_t count = static_cast<int32_t>(Capture::maxStoredFrames) + 1000;
    capture->setAverageCount(count);
    capture->appendFrames(framesFrom(0, count + 50));
    const SensorFrame average = capture->averageFrame();
    const double oldestUsed = 50;
    const double newest = count + 49;
    EXPECT_NEAR(average.sensors[0], (oldestUsed + newest) / 2, 1.0);
    capture->stop();
}

TEST_F(CaptureTest, AHugeAverageCountAveragesOverTheLargestCountOnly) {
    auto capture = idleCapture();
    capture->setAverageCount(2147483647);
    // Ones, then more than maxAverageCount threes: only threes are averaged.
    capture->appendFrames(std::vector<SensorFrame>(1000, frameOf(1.0f)));
    for (int batch = 0; batch < 70; ++batch) capture->appendFrames(std::vector<SensorFrame>(1000, frameOf(3.0f)));
    EXPECT_FLOAT_EQ(capture->averageFrame().sensors[0], 3.0f);
    // Fewer frames than the largest count: the mean of those held.
    capture->start();
    capture->stop();
    capture->appendFrames(std::vector<SensorFrame>(10, frameOf(1.0f)));
    capture->appendFrames(std::vector<SensorFrame>(10, frameOf(3.0f)));
    EXPECT_FLOAT_EQ(capture->averageFrame().sensors[0], 2.0f);
}

TEST_F(CaptureTest, ErrorTextIsClearedByStopAndStart) {
    auto capture = idleCapture();
    EXPECT_EQ(capture->errorText(), "Unknown bus.");
    capture->stop();
    EXPECT_EQ(capture->errorText(), "");
    capture->setErrorText("boom");
    EXPECT_EQ(capture->errorText(), "boom");
    capture->start();  // fails again, after clearing
    EXPECT_TRUE(eventually([&] { return capture->errorText() == "Unknown bus."; }));
    capture->stop();
    EXPECT_EQ(capture->errorText(), "");
}

TEST_F(CaptureTest, StartOnARunningCaptureDoesNotWaitForTheOldThreadAndEmptiesTheStore) {
    Capture capture("usb", "");
    ASSERT_TRUE(fake::waitForCallCount("TavoKraReadNonBlocking", 1));
    capture.appendFrames(framesFrom(1, 4));
    // The old thread hangs in a device call; start returns all the same.
    fake::block("TavoKraReadNonBlocking");
    ASSERT_TRUE(fake::waitUntilBlocked("TavoKraReadNonBlocking"));
    capture.start();
    EXPECT_FLOAT_EQ(capture.averageFrame().sensors[0], 0.0f);
    fake::release("TavoKraReadNonBlocking");
    capture.stop();
    // Both threads closed what they opened and stopped what they started.
    EXPECT_EQ(fake::callCount("TavoKraClose"), fake::callCount("TavoKraOpen"));
    EXPECT_EQ(fake::callCount("TavoKraStopDataAcquisition"), fake::callCount("TavoKraStartDataAcquisition"));
}

TEST_F(CaptureTest, NewCaptureSendsDefaultSensitivitiesOnItsFirstPass) {
    Capture capture("usb", "");
    ASSERT_TRUE(eventually([] { return fake::callCount("TavoKraSetColumnSensitivity") >= 8; }));
    capture.stop();
    const std::vector<fake::Call> sent = fake::callsTo("TavoKraSetColumnSensitivity");
    ASSERT_EQ(sent.size(), 8u);
    for (int column = 0; column < 8; ++column) {
        EXPECT_EQ(sent[column].ints[1], column);
        EXPECT_EQ(sent[column].ints[2], 31);
    }
}

TEST_F(CaptureTest, DestroyingARunningCaptureStopsItsThread) {
    {
        Capture capture("usb", "");
        ASSERT_TRUE(eventually([] { return fake::callCount("TavoKraReadNonBlocking") > 0; }));
    }
    // Released without a stop, the Capture waits for nothing: its thread
    // sees the stop by itself and closes the device.
    EXPECT_TRUE(eventually([] { return fake::callCount("TavoKraClose") == 1; }));
    EXPECT_EQ(fake::callCount("TavoKraStopDataAcquisition"), 1);
}
