/*
 * Tests how an opened Device drives acquisition through the device library: input-frame setup,
 * start and stop, column sensitivity, nonblocking reads and digital-port writes. The fixture
 * resets fake, gives open the handle 21, opens the device and then clears the call record, so each
 * test sees only the calls its own steps make. Reads are checked with raw frames whose values
 * spell out their position in the library's flat float and integer arrays, so each value in a
 * returned DeviceFrame shows which element it was cut from. Library failures are expected to
 * surface as exceptions carrying the library's own text.
 */
#include "device/device.h"

#include "fake_tavokra.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using TavoKra::Device;
using TavoKra::DeviceFrame;
using TavoKra::DeviceTypeTavoKra;
using TavoKra::Input;

namespace {

class AcquisitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        fake::setOpenHandle(21);
        device.open();
        fake::clearCalls();
    }

    // A raw frame whose values name their element in the library's arrays.
    static fake::Frame numbered(int k, std::size_t floatStride, std::size_t intStride) {
        // Element j of frame k gets k * stride + j; with a float stride of 68, frame 2's element 4
        // reads 2 * 68 + 4 = 140.
        fake::Frame frame;
        for (std::size_t j = 0; j < floatStride; ++j) {
            frame.values.push_back(static_cast<float>(static_cast<std::size_t>(k) * floatStride + j));
        }
        for (std::size_t j = 0; j < intStride; ++j) {
            frame.integers.push_back(static_cast<int32_t>(static_cast<std::size_t>(k) * intStride + j));
        }
        return frame;
    }

    // Built unopened; SetUp opens it with handle 21 before each test.
    Device device{"KRA64-0001", DeviceTypeTavoKra, ""};
};

TEST_F(AcquisitionTest, SetupInputFramePassesIdsInOrder) {
    // A DigitalPort is both an Input and an Output, so the cast picks its Input side for a list of
    // inputs.
    device.setupInputFrame({device.counters.at(0), static_cast<const Input&>(device.digitalPorts.at(1)),
                            device.sensorInputs.at(2), device.triggers.at(0)});
    const auto setup = fake::callsTo("TavoKraSetupInputFrame");
    ASSERT_EQ(setup.size(), 1u);
    // The handle, the count 4, then each input's id in the order the list gave them.
    EXPECT_EQ(setup[0].ints, (std::vector<int32_t>{21, 4, 0x7E511500, 0x7E511001, 0x7E511B02, 0x7E511600}));
}

TEST_F(AcquisitionTest, EmptyInputFramePassesZero) {
    // An empty list still makes one call, passing the handle and a zero count and no ids.
    device.setupInputFrame({});
    const auto setup = fake::callsTo("TavoKraSetupInputFrame");
    ASSERT_EQ(setup.size(), 1u);
    EXPECT_EQ(setup[0].ints, (std::vector<int32_t>{21, 0}));
}

TEST_F(AcquisitionTest, FrameRateMustBePositive) {
    // -0.0 is not greater than zero either; each rate is refused with invalid_argument before any
    // library call, as the empty call record shows.
    for (const float rate : {0.0f, -5.0f, -0.0f}) {
        SCOPED_TRACE(rate);
        try {
            device.startDataAcquisition(rate, false);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "frameRate must be > 0");
        }
    }
    EXPECT_TRUE(fake::calls().empty());
}

TEST_F(AcquisitionTest, StartPassesRateAndReturnsReportedRate) {
    fake::setReportedRate(49.5f);
    EXPECT_EQ(device.startDataAcquisition(50.0f, false), 49.5f);
    EXPECT_EQ(device.startDataAcquisition(12.5f, true), 49.5f);
    const auto start = fake::callsTo("TavoKraStartDataAcquisition");
    ASSERT_EQ(start.size(), 2u);
    // The bool arrives as 0 or 1 after the handle, and what start returns is the library's
    // reported 49.5, not the rate asked for.
    EXPECT_EQ(start[0].ints, (std::vector<int32_t>{21, 0, -1}));
    EXPECT_EQ(start[0].floats, (std::vector<float>{50.0f}));
    EXPECT_EQ(start[1].ints, (std::vector<int32_t>{21, 1, -1}));
    EXPECT_EQ(start[1].floats, (std::vector<float>{12.5f}));
}

TEST_F(AcquisitionTest, StopAndSensitivityUseTheDeviceHandle) {
    device.stopDataAcquisition();
    EXPECT_EQ(fake::callsTo("TavoKraStopDataAcquisition").at(0).ints, (std::vector<int32_t>{21}));
    // Neither value is range-tested here.
    device.setColumnSensitivity(9, 100);
    device.setColumnSensitivity(-1, -3);
    const auto sensitivity = fake::callsTo("TavoKraSetColumnSensitivity");
    ASSERT_EQ(sensitivity.size(), 2u);
    EXPECT_EQ(sensitivity[0].ints, (std::vector<int32_t>{21, 9, 100}));
    EXPECT_EQ(sensitivity[1].ints, (std::vector<int32_t>{21, -1, -3}));
}

TEST_F(AcquisitionTest, ReadOfNothingIsEmpty) {
    // With nothing queued, and again with an empty batch, the read returns no frames.
    EXPECT_TRUE(device.readNonBlocking().empty());
    fake::queueBatch({});
    EXPECT_TRUE(device.readNonBlocking().empty());
    // A negative count reads as none.
    fake::setOverReport(-4);
    fake::queueFrame(std::vector<float>(64, 1.0f));
    EXPECT_TRUE(device.readNonBlocking().empty());
    // The read passes only the handle.
    EXPECT_EQ(fake::callsTo("TavoKraReadNonBlocking").at(0).ints, (std::vector<int32_t>{21}));
}

TEST_F(AcquisitionTest, ReadCutsArraysIntoFrames) {
    // nA 4, nS 64, nD 2, nC 1, nT 1.
    std::vector<fake::Frame> batch;
    // With the counts fake::reset leaves, each frame is 4 + 64 = 68 floats, analog inputs then
    // sensors, and 2 + 1 + 1 = 4 integers, ports then counter then trigger.
    for (int k = 0; k < 3; ++k) {
        batch.push_back(numbered(k, 68, 4));
    }
    // Integer element 4 + 2 = 6 is frame 1's counter.
    batch[1].integers[2] = -1;
    fake::queueBatch(batch);

    const std::vector<DeviceFrame> frames = device.readNonBlocking();
    ASSERT_EQ(frames.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const DeviceFrame& frame = frames[k];
        ASSERT_EQ(frame.analogInputs.size(), 4u);
        ASSERT_EQ(frame.sensorInputs.size(), 64u);
        ASSERT_EQ(frame.digitalPorts.size(), 2u);
        ASSERT_EQ(frame.counters.size(), 1u);
        ASSERT_EQ(frame.triggers.size(), 1u);
        for (std::size_t j = 0; j < 4; ++j) {
            EXPECT_EQ(frame.analogInputs[j], static_cast<float>(k * 68 + j));
        }
        for (std::size_t j = 0; j < 64; ++j) {
            EXPECT_EQ(frame.sensorInputs[j], static_cast<float>(k * 68 + 4 + j));
        }
        EXPECT_EQ(frame.digitalPorts[0], static_cast<int32_t>(k * 4));
        EXPECT_EQ(frame.digitalPorts[1], static_cast<int32_t>(k * 4 + 1));
        EXPECT_EQ(frame.triggers[0], static_cast<int32_t>(k * 4 + 3));
    }
    EXPECT_EQ(frames[2].sensorInputs[0], 140.0f);
    // Integer element 6 holds -1: its bit pattern.
    EXPECT_EQ(frames[1].counters[0], 4294967295u);
    // Frame 0's counter is integer element 2 and frame 2's is 2 * 4 + 2 = 10.
    EXPECT_EQ(frames[0].counters[0], 2u);
    EXPECT_EQ(frames[2].counters[0], 10u);
}

TEST_F(AcquisitionTest, ReadUsesTheDeviceListLengths) {
    fake::reset();
    // Reopening after reset takes the new counts, so a frame becomes 1 + 3 = 4 floats and 1 + 2 +
    // 0 = 3 integers.
    fake::setPeripheralCounts(1, 3, 1, 2, 0);
    device.open();
    fake::queueBatch({numbered(0, 4, 3), numbered(1, 4, 3)});
    const std::vector<DeviceFrame> frames = device.readNonBlocking();
    ASSERT_EQ(frames.size(), 2u);
    // Frame 1 starts at float element 4 and integer element 3: one analog value, three sensors,
    // one port value, two counters and no trigger.
    EXPECT_EQ(frames[1].analogInputs, (std::vector<float>{4.0f}));
    EXPECT_EQ(frames[1].sensorInputs, (std::vector<float>{5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(frames[1].digitalPorts, (std::vector<int32_t>{3}));
    EXPECT_EQ(frames[1].counters, (std::vector<uint32_t>{4u, 5u}));
    EXPECT_TRUE(frames[1].triggers.empty());
}

// The frames returned never pass the capacity read at open: capacity 3 with three queued and 1000
// extra gives 3; capacity 4 with two queued and one extra gives 3; capacity 1 with an extra near
// INT32_MAX gives 1; capacity 0 gives none. Frames past the queued ones are expected to hold
// zeros.
TEST_F(AcquisitionTest, OverReportingLibraryIsClampedToTheArrays) {
    const struct {
        int32_t maxFrames;
        int queued;
        int32_t extra;
        std::size_t expected;
    } cases[] = {
        {3, 3, 1000, 3}, {3, 0, 4, 3}, {3, 0, 1, 1}, {4, 2, 1, 3}, {1, 1, 0x7FFFFFF0, 1}, {0, 0, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.maxFrames << " " << c.queued << " " << c.extra);
        fake::reset();
        fake::setMaxFramesPerRead(c.maxFrames);
        // Opening again after reset reads the capacity set just above.
        device.open();
        std::vector<fake::Frame> batch;
        for (int k = 0; k < c.queued; ++k) {
            batch.push_back(numbered(k, 68, 4));
        }
        if (!batch.empty()) {
            fake::queueBatch(batch);
        }
        fake::setOverReport(c.extra);
        const std::vector<DeviceFrame> frames = device.readNonBlocking();
        ASSERT_EQ(frames.size(), c.expected);
        for (std::size_t k = 0; k < frames.size(); ++k) {
            const float first = k < static_cast<std::size_t>(c.queued) ? static_cast<float>(k * 68 + 4) : 0.0f;
            EXPECT_EQ(frames[k].sensorInputs.at(0), first);
        }
    }
}

// Each library function the device calls here, failing with code 99, must give a runtime_error
// whose text is the library's, an empty text included.
TEST_F(AcquisitionTest, LibraryErrorsCarryTheirText) {
    const struct {
        const char* function;
        std::function<void(Device&)> call;
    } cases[] = {
        {"TavoKraSetupInputFrame", [](Device& d) { d.setupInputFrame({}); }},
        {"TavoKraStartDataAcquisition", [](Device& d) { d.startDataAcquisition(50.0f, false); }},
        {"TavoKraStopDataAcquisition", [](Device& d) { d.stopDataAcquisition(); }},
        {"TavoKraReadNonBlocking", [](Device& d) { d.readNonBlocking(); }},
        {"TavoKraSetColumnSensitivity", [](Device& d) { d.setColumnSensitivity(0, 31); }},
    };
    for (const auto& c : cases) {
        for (const std::string text : {"Device unplugged.", ""}) {
            SCOPED_TRACE(c.function + std::string(" '") + text + "'");
            fake::failNext(c.function, 99, text);
            try {
                c.call(device);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), text);
            }
        }
    }
}

TEST_F(AcquisitionTest, PortWriteUsesItsOwnStoredHandle) {
    // This copy was built when SetUp opened the device, so it holds handle 21.
    const TavoKra::DigitalPort oldPort = device.digitalPorts.at(1);
    fake::setOpenHandle(77);
    device.close();
    device.open();
    ASSERT_EQ(device.handle, 77);
    fake::clearCalls();

    oldPort.write(5);
    oldPort.setOutputEnableMask(3);
    device.counters.at(0).setEnabled(true);
    // Changing the device's handle afterwards does not reach a port already built, so the next
    // write still passes 77.
    device.handle = 1234;
    device.digitalPorts.at(1).write(6);

    const auto writes = fake::callsTo("TavoKraWriteDigitalPort");
    ASSERT_EQ(writes.size(), 2u);
    // The old port writes with 21 and the rebuilt port with 77, each passing the port's id and the
    // value.
    EXPECT_EQ(writes[0].ints, (std::vector<int32_t>{21, 0x7E511001, 5}));
    EXPECT_EQ(writes[1].ints, (std::vector<int32_t>{77, 0x7E511001, 6}));
    EXPECT_EQ(fake::callsTo("TavoKraSetDigitalPortOutputEnableMask").at(0).ints.at(0), 21);
    EXPECT_EQ(fake::callsTo("TavoKraSetCounterEnable").at(0).ints.at(0), 77);
}

}  // namespace
