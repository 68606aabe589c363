// The simulated device on a clock the test drives: pacing, backlog, data
// and the device's own checks.
#include "simulator/device_model.h"
#include "simulator/result_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace TavoKraSim;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// Peripheral ids are a base plus an index within that kind, as moduleInputFrame and the refused
// cases below build them.
constexpr int32_t portBase = 0x7E511000;
constexpr int32_t analogBase = 0x7E511100;
constexpr int32_t counterBase = 0x7E511500;
constexpr int32_t triggerBase = 0x7E511600;
constexpr int32_t sensorBase = 0x7E511B00;

// What the module asks for: counter 0, port 1, the 64 sensors, the 4 analog inputs.
std::vector<int32_t> moduleInputFrame() {
    // Counter 0 and port 1 come first, then the 64 sensors and the 4 analog inputs: 70 ids in all.
    std::vector<int32_t> ids{counterBase, portBase + 1};
    for (int32_t i = 0; i < sensorInputCount; ++i) {
        ids.push_back(sensorBase + i);
    }
    for (int32_t i = 0; i < analogInputCount; ++i) {
        ids.push_back(analogBase + i);
    }
    return ids;
}

// The buffers are pre-filled with -99, so any slot the model leaves unwritten shows. A frame's
// floats hold the analog inputs, then the sensors; its integers hold the digital ports, the
// counters, then the triggers.
struct Frames {
    int32_t count = 0;
    std::vector<float> floats = std::vector<float>(maxFramesPerRead * floatsPerFrame, -99.0f);
    std::vector<int32_t> integers = std::vector<int32_t>(maxFramesPerRead * integersPerFrame, -99);

    float sensor(int32_t frame, int32_t index) const {
        return floats[frame * floatsPerFrame + analogInputCount + index];
    }
    float analog(int32_t frame, int32_t index) const { return floats[frame * floatsPerFrame + index]; }
    int32_t port(int32_t frame, int32_t index) const { return integers[frame * integersPerFrame + index]; }
    int32_t counter(int32_t frame) const { return integers[frame * integersPerFrame + digitalPortCount]; }
    int32_t trigger(int32_t frame, int32_t index) const {
        return integers[frame * integersPerFrame + digitalPortCount + counterCount + index];
    }
};

Frames readAt(DeviceModel& model, DeviceModel::Clock::time_point when) {
    Frames frames;
    // The count is how many frames the model wrote at the given time; only the first count frames
    // are meaningful.
    frames.count = model.read(frames.floats.data(), frames.integers.data(), when);
    return frames;
}

// Returns the DeviceError's code, or ok if nothing was thrown; any other exception passes through.
ResultCode failureOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const DeviceError& error) {
        return error.code();
    }
    return ResultCode::ok;
}

class DeviceModelTest : public ::testing::Test {
protected:
    void startAt50(Pattern pattern = Pattern::movingSpot) {
        // A fresh model with seed 7, replacing the member one, so every test starts from the same
        // state.
        model = DeviceModel(7, pattern);
        // Counter 0 must be enabled for the frames' counter to show values.
        model.setCounterEnable(counterBase, 1);
        model.setupInputFrame(moduleInputFrame());
        // start returns the rate granted, here exactly the 50 asked.
        EXPECT_EQ(model.start(50.0f, t0), 50.0f);
    }

    float largestSensor(const Frames& frames) const {
        float largest = 0.0f;
        for (int32_t f = 0; f < frames.count; ++f) {
            for (int32_t i = 0; i < sensorInputCount; ++i) {
                largest = std::max(largest, std::fabs(frames.sensor(f, i)));
            }
        }
        return largest;
    }

    DeviceModel model{7, Pattern::movingSpot};
    // The real clock only supplies a start; every read passes an explicit time, so the test
    // decides how much time has passed.
    const DeviceModel::Clock::time_point t0 = DeviceModel::Clock::now();
};

TEST_F(DeviceModelTest, ReadsTheFramesDueSinceTheLastRead) {
    startAt50();
    // At 50 per second a frame is due every 20 ms. Nothing is due at 0 or at 19 ms; by 100 ms,
    // frames at 20, 40, 60, 80 and 100 are due, which makes 5.
    EXPECT_EQ(readAt(model, t0).count, 0);
    EXPECT_EQ(readAt(model, t0 + milliseconds(19)).count, 0);
    EXPECT_EQ(readAt(model, t0 + milliseconds(100)).count, 5);
    EXPECT_EQ(readAt(model, t0 + milliseconds(100)).count, 0);
    // 130 ms adds only the frame at 120 ms.
    EXPECT_EQ(readAt(model, t0 + milliseconds(130)).count, 1);
}

TEST_F(DeviceModelTest, OneReadReturnsAtMost32FramesAndKeepsTheRest) {
    startAt50();
    // One second gives 50 frames; one read caps at maxFramesPerRead, 32.
    Frames first = readAt(model, t0 + seconds(1));
    ASSERT_EQ(first.count, 32);
    Frames second = readAt(model, t0 + seconds(1));
    ASSERT_EQ(second.count, 18);
    // Nothing lost between the two reads.
    EXPECT_EQ(first.counter(31) + 1, second.counter(0));
    EXPECT_EQ(readAt(model, t0 + seconds(1)).count, 0);
}

TEST_F(DeviceModelTest, CounterCountsFramesAcrossReads) {
    startAt50();
    int32_t expected = 1;
    for (int pass = 1; pass <= 20; ++pass) {
        // Reads every 37 ms up to 740 ms, so frame boundaries fall irregularly between reads.
        Frames frames = readAt(model, t0 + milliseconds(37 * pass));
        for (int32_t f = 0; f < frames.count; ++f) {
            EXPECT_EQ(frames.counter(f), expected++);
        }
    }
    // 740 ms at 50 frames per second.
    EXPECT_EQ(expected - 1, 37);
}

TEST_F(DeviceModelTest, AnUnreadDeviceKeepsAFewSecondsOfFrames) {
    startAt50();
    const auto late = t0 + seconds(60);
    int32_t total = 0;
    int32_t firstCounter = -1;
    // Keeps reading at the same time until the backlog is empty, at most 32 frames per read.
    for (Frames frames = readAt(model, late); frames.count > 0; frames = readAt(model, late)) {
        if (firstCounter < 0) {
            firstCounter = frames.counter(0);
        }
        total += frames.count;
        // Guards against a model that never runs dry, which would loop forever.
        ASSERT_LE(total, 10000);
    }
    const int32_t kept = static_cast<int32_t>(DeviceModel::backlogSeconds * 50);
    EXPECT_EQ(total, kept);
    // The oldest frames were dropped: the counter shows the gap.
    EXPECT_EQ(firstCounter, 60 * 50 - kept + 1);
}

TEST_F(DeviceModelTest, RestartingBeginsAFreshAcquisition) {
    startAt50();
    readAt(model, t0 + seconds(2));
    model.stop();
    // At 25 per second the period is 40 ms, so 200 ms after restarting gives 5 frames, and the
    // counter starts again at 1.
    EXPECT_EQ(model.start(25.0f, t0 + seconds(3)), 25.0f);
    Frames frames = readAt(model, t0 + seconds(3) + milliseconds(200));
    ASSERT_EQ(frames.count, 5);
    EXPECT_EQ(frames.counter(0), 1);
}

TEST_F(DeviceModelTest, InputsOutsideTheInputFrameReadZero) {
    model.setCounterEnable(counterBase, 1);
    // Only sensor 9, port 1 and analog input 2 are in the frame; counter 0 is enabled but left
    // out.
    model.setupInputFrame({sensorBase + 9, portBase + 1, analogBase + 2});
    model.start(50.0f, t0);
    Frames frames = readAt(model, t0 + milliseconds(1000));
    ASSERT_GT(frames.count, 0);
    for (int32_t f = 0; f < frames.count; ++f) {
        for (int32_t i = 0; i < floatsPerFrame; ++i) {
            // Float 2 is analog input 2 and float analogInputCount + 9 is sensor 9; every other
            // float must be 0.
            if (i != 2 && i != analogInputCount + 9) {
                EXPECT_EQ(frames.floats[f * floatsPerFrame + i], 0.0f) << "float " << i;
            }
        }
        EXPECT_EQ(frames.port(f, 0), 0);
        EXPECT_EQ(frames.counter(f), 0);
        EXPECT_EQ(frames.trigger(f, 0), 0);
    }
    // The included inputs are checked on the last frame only, to show they carry data.
    EXPECT_NE(frames.analog(frames.count - 1, 2), 0.0f);
    EXPECT_NE(frames.sensor(frames.count - 1, 9), 0.0f);
}

TEST_F(DeviceModelTest, SensitivityScalesTheAmplitude) {
    startAt50(Pattern::still);
    for (int32_t column = 0; column < matrixColumns; ++column) {
        // Sensitivity 0 in every column should leave only a small amplitude with the still
        // pattern.
        model.setColumnSensitivity(column, 0);
    }
    EXPECT_LT(largestSensor(readAt(model, t0 + milliseconds(500))), 0.05f);

    for (int32_t column = 0; column < matrixColumns; ++column) {
        model.setColumnSensitivity(column, 63);
    }
    // Read at 1000 ms, the frames come after the earlier read at 500 ms, so they reflect the new
    // sensitivity 63.
    EXPECT_GT(largestSensor(readAt(model, t0 + milliseconds(1000))), 2.0f);
}

TEST_F(DeviceModelTest, AmplitudeIsRoughlyProportionalToEachColumnsSensitivity) {
    startAt50(Pattern::still);
    // Columns 3 and 4 lie the same distance from the still spot.
    model.setColumnSensitivity(3, 20);
    model.setColumnSensitivity(4, 60);
    // At 200 ms, 10 frames are due; only the first is compared.
    Frames frames = readAt(model, t0 + milliseconds(200));
    ASSERT_GT(frames.count, 0);
    const int32_t row = 3;
    const float low = frames.sensor(0, row * 8 + 3);
    const float high = frames.sensor(0, row * 8 + 4);
    // 60 / 20 predicts a ratio of 3, with 0.1 allowed.
    EXPECT_NEAR(high / low, 3.0f, 0.1f);
}

// Checked on the untouched member model, before any start.
TEST_F(DeviceModelTest, DefaultSensitivityIs31) {
    for (int32_t column = 0; column < matrixColumns; ++column) {
        EXPECT_EQ(model.columnSensitivity(column), 31);
    }
}

TEST_F(DeviceModelTest, DigitalPortsMixInputLinesWithEnabledOutputs) {
    startAt50();
    // Port 1 counts slowly while all its lines are inputs.
    std::vector<int32_t> values;
    // 200 reads, 100 ms apart, cover 20 s or 1000 frames, enough to see port 1 change more than 10
    // times.
    for (int pass = 1; pass <= 200; ++pass) {
        Frames frames = readAt(model, t0 + milliseconds(100 * pass));
        for (int32_t f = 0; f < frames.count; ++f) {
            values.push_back(frames.port(f, 1));
        }
    }
    EXPECT_GE(*std::min_element(values.begin(), values.end()), 0);
    EXPECT_LE(*std::max_element(values.begin(), values.end()), 255);
    int changes = 0;
    for (size_t i = 1; i < values.size(); ++i) {
        changes += values[i] != values[i - 1] ? 1 : 0;
    }
    EXPECT_GT(changes, 10);

    // Mask 0xF0 makes the upper four lines outputs; writing 0xA5 drives them to 0xA0, while the
    // lower four stay inputs and are not checked.
    model.setOutputEnableMask(portBase + 1, 0xF0);
    model.writePort(portBase + 1, 0xA5);
    // 20.2 s is past the last read at 20 s, so the frames come after the write.
    Frames frames = readAt(model, t0 + milliseconds(20200));
    ASSERT_GT(frames.count, 0);
    EXPECT_EQ(frames.port(0, 1) & 0xF0, 0xA0);
}

TEST_F(DeviceModelTest, SameSeedSameFramesOtherSeedOtherNoise) {
    // Each call builds a new device, so the two runs share nothing but the seed and the clock
    // times.
    auto run = [&](uint64_t seed) {
        DeviceModel device(seed, Pattern::movingSpot);
        device.setupInputFrame(moduleInputFrame());
        device.start(50.0f, t0);
        return readAt(device, t0 + milliseconds(300)).floats;
    };
    // The whole buffer is compared, including the -99 slots beyond the frames read.
    EXPECT_EQ(run(3), run(3));
    EXPECT_NE(run(3), run(4));
}

TEST_F(DeviceModelTest, AnswersItsParameters) {
    // Indexes 0 to 6 answer these fixed values; 7 and -1 are refused below.
    const std::pair<int32_t, int32_t> expected[] = {{0, 4}, {1, 0}, {2, 64}, {3, 2}, {4, 1}, {5, 2}, {6, 32}};
    for (const auto& [index, value] : expected) {
        EXPECT_EQ(model.parameter(index), value) << "parameter " << index;
    }
}

TEST_F(DeviceModelTest, RefusesWhatARealDeviceRefuses) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<void(DeviceModel&)> operation;
        ResultCode expected;
    };
    // Each case runs on a fresh device with seed 1, so no case depends on what an earlier one set.
    const Case cases[] = {
        {"column -1", [](DeviceModel& m) { m.setColumnSensitivity(-1, 31); }, ResultCode::columnOutOfRange},
        {"column 8", [](DeviceModel& m) { m.setColumnSensitivity(8, 31); }, ResultCode::columnOutOfRange},
        {"sensitivity -1", [](DeviceModel& m) { m.setColumnSensitivity(0, -1); }, ResultCode::sensitivityOutOfRange},
        {"sensitivity 64", [](DeviceModel& m) { m.setColumnSensitivity(7, 64); }, ResultCode::sensitivityOutOfRange},
        {"no such base", [](DeviceModel& m) { m.peripheralName(0x7E511200); }, ResultCode::invalidPeripheral},
        {"sensor 64", [](DeviceModel& m) { m.peripheralName(sensorBase + 64); }, ResultCode::invalidPeripheral},
        {"analog 4", [](DeviceModel& m) { m.peripheralName(analogBase + 4); }, ResultCode::invalidPeripheral},
        {"trigger -1", [](DeviceModel& m) { m.peripheralName(triggerBase - 1); }, ResultCode::invalidPeripheral},
        {"port 2", [](DeviceModel& m) { m.writePort(portBase + 2, 0); }, ResultCode::invalidPeripheral},
        {"mask on a sensor", [](DeviceModel& m) { m.setOutputEnableMask(sensorBase, 0); },
         ResultCode::invalidPeripheral},
        {"io count of a counter", [](DeviceModel& m) { m.ioCount(counterBase); }, ResultCode::invalidPeripheral},
        {"counter 1", [](DeviceModel& m) { m.setCounterEnable(counterBase + 1, 1); }, ResultCode::invalidPeripheral},
        {"counter config on a port", [](DeviceModel& m) { m.setCounterConfig(portBase, 0x7E511A00); },
         ResultCode::invalidPeripheral},
        {"io line 8", [](DeviceModel& m) { m.ioName(portBase, 8); }, ResultCode::ioLineOutOfRange},
        {"io line -1", [](DeviceModel& m) { m.ioName(portBase + 1, -1); }, ResultCode::ioLineOutOfRange},
        {"parameter 7", [](DeviceModel& m) { m.parameter(7); }, ResultCode::invalidParameter},
        {"parameter -1", [](DeviceModel& m) { m.parameter(-1); }, ResultCode::invalidParameter},
        {"unknown id in the frame",
         [](DeviceModel& m) {
             // A valid sensor id beside an unknown one: the whole frame is refused.
             m.setupInputFrame({sensorBase, 0x12345678});
         },
         ResultCode::invalidPeripheral},
        {"start without frame", [](DeviceModel& m) { m.start(50.0f, DeviceModel::Clock::now()); },
         ResultCode::noInputFrame},
        {"read before start",
         [](DeviceModel& m) {
             Frames f;
             // A default time point, since the device must refuse before it looks at the time.
             m.read(f.floats.data(), f.integers.data(), {});
         },
         ResultCode::notStarted},
    };
    for (const Case& c : cases) {
        DeviceModel fresh(1, Pattern::movingSpot);
        EXPECT_EQ(failureOf([&] { c.operation(fresh); }), c.expected) << c.what;
    }

    // Zero, negative, NaN, infinite and 10001 frames per second are each refused, and the device
    // must not be left running.
    for (float rate : {0.0f, -5.0f, nan, infinity, 10001.0f}) {
        DeviceModel fresh(1, Pattern::movingSpot);
        fresh.setupInputFrame(moduleInputFrame());
        EXPECT_EQ(failureOf([&] { fresh.start(rate, t0); }), ResultCode::invalidFrameRate) << "rate " << rate;
        EXPECT_FALSE(fresh.running());
    }
}

TEST_F(DeviceModelTest, ARefusedInputFrameKeepsThePreviousOne) {
    model.setupInputFrame({sensorBase});
    // A -1 id is refused; the earlier one-sensor frame stays, so the start below succeeds.
    EXPECT_EQ(failureOf([&] { model.setupInputFrame({sensorBase, -1}); }), ResultCode::invalidPeripheral);
    EXPECT_EQ(model.start(50.0f, t0), 50.0f);
}

TEST_F(DeviceModelTest, AnEmptyInputFrameCountsAsNone) {
    model.setupInputFrame(moduleInputFrame());
    // An empty list replaces the full frame and counts as no frame at all, so start is refused.
    model.setupInputFrame({});
    EXPECT_EQ(failureOf([&] { model.start(50.0f, t0); }), ResultCode::noInputFrame);
}

TEST_F(DeviceModelTest, ReadAfterStopIsRefused) {
    startAt50();
    // After stop, a read is refused even though frames would be due.
    model.stop();
    Frames frames;
    EXPECT_EQ(failureOf([&] { model.read(frames.floats.data(), frames.integers.data(), t0 + seconds(1)); }),
              ResultCode::notStarted);
}

}  // namespace
