// The capture thread, driven through Capture and the scripted device library.
#include "capture/capture.h"
#include "capture/device_sessions.h"
#include "capture/running_clock.h"

#include "eventually.h"
#include "fake_tavokra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using TavoKra::Capture;
using TavoKra::RunningClock;
using TavoKra::SensorFrame;

namespace {

constexpr int32_t handle = 7;
constexpr int32_t port1 = 0x7E511001;
constexpr int32_t counter0 = 0x7E511500;

// The thread's error text once it has one; empty if none came in time.
std::string errorOf(Capture& capture) {
    std::string text;
    eventually([&] {
        text = capture.errorText();
        return !text.empty();
    });
    return text;
}

// Waits for reads after the calls made so far, so a pass has surely finished.
bool readsGoOn(int more = 2) {
    return fake::waitForCallCount("TavoKraReadNonBlocking", fake::callCount("TavoKraReadNonBlocking") + more);
}

std::vector<float> ramp(float start, float step) {
    std::vector<float> values;
    for (int k = 0; k < 64; ++k) {
        values.push_back(start + step * static_cast<float>(k));
    }
    return values;
}

constexpr RunningClock::Duration pollInterval(10);

// Ticks of running time, each a tick as the process sees it, until the
// bound of a library call has passed.
void tickPastTheBound() {
    for (auto passed = RunningClock::Duration::zero(); passed <= TavoKra::Session::answerBound;
         passed += RunningClock::longestTick)
        RunningClock::tick(RunningClock::longestTick);
}

// Under RunningClock::ManualTime: ticks until the thread has read once.
bool firstReadAfterTicks() {
    return eventually([] {
        RunningClock::tick(pollInterval);
        return fake::callCount("TavoKraReadNonBlocking") >= 1;
    });
}

class CaptureThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        fake::setOpenHandle(handle);
    }
    void TearDown() override {
        fake::reset();
        // Threads of released Captures that ended: the owner joins them.
        Capture::joinFinishedThreads();
    }
};

TEST_F(CaptureThreadTest, UnknownBus) {
    for (const char* bus : {"USB", "Net", "NET", "", "usb ", "serial"}) {
        SCOPED_TRACE(bus);
        fake::reset();
        Capture capture(bus, "10.0.0.1:10001");
        EXPECT_EQ(errorOf(capture), "Unknown bus.");
        capture.stop();
        EXPECT_TRUE(fake::calls().empty());
    }
}

TEST_F(CaptureThreadTest, MalformedNetworkAddresses) {
    const struct {
        const char* address;
        const char* error;
    } cases[] = {
        {"10.0.0.5", "Invalid format for NET device."},
        {"", "Invalid format for NET device."},
        {"a:b:c", "Invalid format for NET device."},
        {"a::10001", "Invalid format for NET device."},
        {"::", "Invalid format for NET device."},
        {"fe80::1:10001", "Invalid format for NET device."},
        {"10.0.0.5:", "invalid stoi argument"},
        {"10.0.0.5:x10001", "invalid stoi argument"},
        {"10.0.0.5: +", "invalid stoi argument"},
        {"10.0.0.5:-", "invalid stoi argument"},
        {"10.0.0.5:+-1", "invalid stoi argument"},
        {"10.0.0.5:2147483648", "stoi argument out of range"},
        {"10.0.0.5:-2147483649", "stoi argument out of range"},
        {"10.0.0.5:99999999999999999999999", "stoi argument out of range"},
        {"10.0.0.5: 4294977297x", "stoi argument out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        fake::reset();
        Capture capture("net", c.address);
        EXPECT_EQ(errorOf(capture), c.error);
        capture.stop();
        EXPECT_TRUE(fake::calls().empty());
    }
}

TEST_F(CaptureThreadTest, NetworkPortReadLikeStoi) {
    const struct {
        const char* address;
        const char* host;
        int32_t port;
    } cases[] = {
        {"10.0.0.5:10001", "10.0.0.5", 10001},
        {"10.0.0.5: 10001x", "10.0.0.5", 10001},
        {"10.0.0.5:\t\n+10001", "10.0.0.5", 10001},
        {"10.0.0.5:0010001", "10.0.0.5", 10001},
        {"host name:-5", "host name", -5},
        {":10001", "", 10001},
        {"h:2147483647", "h", 2147483647},
        {"h:-2147483648", "h", INT32_MIN},
        {"h:0x10", "h", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        fake::reset();
        Capture capture("net", c.address);
        ASSERT_TRUE(fake::waitForCallCount("TavoKraReadNonBlocking", 1));
        EXPECT_EQ(capture.errorText(), "");
        capture.stop();
        const auto open = fake::callsTo("TavoKraOpenNetwork");
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0].text, c.host);
        EXPECT_EQ(open[0].ints, (std::vector<int32_t>{c.port, 0x7E5135A0}));
        EXPECT_EQ(fake::callCount("TavoKraBeginEnumerate"), 0);
    }
}

TEST_F(CaptureThreadTest, UsbNeedsExactlyOneDevice) {
    for (const int count : {0, 2, 3}) {
        SCOPED_TRACE(count);
        fake::reset();
        fake::setDeviceCount(count);
        Capture capture("usb", "");
        EXPECT_EQ(errorOf(capture), "Can't open device.");
        capture.stop();
        EXPECT_EQ(fake::callsTo("TavoKraBeginEnumerate").at(0).ints.at(0), 0x7E5135A0);
        EXPECT_EQ(fake::callCount("TavoKraOpen"), 0);
        EXPECT_EQ(fake::callCount("TavoKraClose"), 0);
    }
}

TEST_F(CaptureThreadTest, UnknownDeviceTypeInEnumeration) {
    fake::setDevices({{"KRA64-0001", 0x7E5135A0, ""}, {"X", 0x12345678, ""}});
    Capture capture("usb", "");
    EXPECT_EQ(errorOf(capture), "Invalid id.");
    capture.stop();
    EXPECT_EQ(fake::callCount("TavoKraOpen"), 0);
}

TEST_F(CaptureThreadTest, OpensConfiguresAndStartsInOrder) {
    Capture capture("usb", "");
    ASSERT_TRUE(fake::waitForCallCount("TavoKraReadNonBlocking", 1));
    capture.stop();

    const std::vector<std::string> expected = fake::openingCalls();
    const std::vector<std::string> sequence = fake::sequence();
    ASSERT_GE(sequence.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(sequence.begin(), sequence.begin() + 9), expected);

    EXPECT_EQ(fake::callsTo("TavoKraOpen").at(0).text, "KRA64-0001");
    EXPECT_EQ(fake::callsTo("TavoKraSetDigitalPortOutputEnableMask").at(0).ints,
              (std::vector<int32_t>{handle, port1, 0}));
    EXPECT_EQ(fake::callsTo("TavoKraWriteDigitalPort").at(0).ints, (std::vector<int32_t>{handle, port1, 0}));
    EXPECT_EQ(fake::callsTo("TavoKraSetCounterConfig").at(0).ints,
              (std::vector<int32_t>{handle, counter0, 0x7E511A00}));
    EXPECT_EQ(fake::callsTo("TavoKraSetCounterEnable").at(0).ints, (std::vector<int32_t>{handle, counter0, 1}));

    std::vector<int32_t> frame = {handle, 70, counter0, port1};
    for (int32_t k = 0; k < 64; ++k) {
        frame.push_back(0x7E511B00 + k);
    }
    for (int32_t k = 0; k < 4; ++k) {
        frame.push_back(0x7E511100 + k);
    }
    EXPECT_EQ(fake::callsTo("TavoKraSetupInputFrame").at(0).ints, frame);

    const auto start = fake::callsTo("TavoKraStartDataAcquisition");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].ints, (std::vector<int32_t>{handle, 0, -1}));
    EXPECT_EQ(start[0].floats, (std::vector<float>{50.0f}));
}

TEST_F(CaptureThreadTest, MissingPeripheralFailsAtTheStepThatNeedsIt) {
    const struct {
        const char* what;
        int32_t analog, sensors, ports, counters;
        // The last configuration call made before the failure.
        const char* lastCall;
    } cases[] = {
        {"no digital port", 4, 64, 0, 1, "TavoKraOpen"},
        {"one digital port", 4, 64, 1, 1, "TavoKraOpen"},
        {"no counter", 4, 64, 2, 0, "TavoKraWriteDigitalPort"},
        {"63 sensors", 4, 63, 2, 1, "TavoKraSetCounterEnable"},
        {"no sensors", 4, 0, 2, 1, "TavoKraSetCounterEnable"},
        {"3 analog inputs", 3, 64, 2, 1, "TavoKraSetCounterEnable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        fake::setOpenHandle(handle);
        fake::setPeripheralCounts(c.analog, c.sensors, c.ports, c.counters, 0);
        Capture capture("usb", "");
        EXPECT_EQ(errorOf(capture), "invalid vector<T> subscript");
        capture.stop();
        std::vector<std::string> sequence = fake::sequence();
        ASSERT_GE(sequence.size(), 2u);
        EXPECT_EQ(sequence.back(), "TavoKraClose");
        EXPECT_EQ(sequence[sequence.size() - 2], c.lastCall);
        EXPECT_EQ(fake::callCount("TavoKraClose"), 1);
        EXPECT_EQ(fake::callCount("TavoKraStartDataAcquisition"), 0);
    }
}

TEST_F(CaptureThreadTest, MorePeripheralsThanNeededAreFine) {
    fake::setPeripheralCounts(8, 80, 4, 3, 0);
    Capture capture("usb", "");
    ASSERT_TRUE(fake::waitForCallCount("TavoKraReadNonBlocking", 1));
    EXPECT_EQ(capture.errorText(), "");
    capture.stop();
    EXPECT_EQ(fake::callsTo("TavoKraSetupInputFrame").at(0).ints.at(1), 70);
}

// One read per poll interval of running time: with time held, the thread
// reads once and then waits; each tick of the interval lets one more read
// through.
TEST_F(CaptureThreadTest, PollsOncePerIntervalOfRunningTime) {
    RunningClock::ManualTime manual;
    Capture capture("usb", "");
    ASSERT_TRUE(firstReadAfterTicks());
    const int before = fake::callCount("TavoKraReadNonBlocking");
    for (int tick = 1; tick <= 20; ++tick) {
        RunningClock::tick(pollInterval);
        ASSERT_TRUE(fake::waitForCallCount("TavoKraReadNonBlocking", before + tick));
    }
    // A thread that did not wait would have read many times more by now.
    EXPECT_LE(fake::callCount("TavoKraReadNonBlocking"), before + 21);
    EXPECT_EQ(capture.errorText(), "");
    capture.stop();
}

// Two threads of one Capture never hold the device at once: the new one
// makes no device call while the old one is in one, shows that the device
// stopped answering once that call is past its bound, and opens the device
// after the old one closed it.
TEST_F(CaptureThreadTest, ANewThreadMakesNoDeviceCallWhileTheOldOneIsInOne) {
    RunningClock::ManualTime manual;
    fake::setSingleSession(true);
    fake::block("TavoKraGetIdentifier");
    Capture capture("usb", "");
    ASSERT_TRUE(fake::waitUntilBlocked("TavoKraGetIdentifier"));
    capture.start();
    EXPECT_EQ(capture.errorText(), "");
    tickPastTheBound();
    EXPECT_EQ(errorOf(capture), "The device stopped answering.");
    EXPECT_EQ(fake::callCount("TavoKraBeginEnumerate"), 1);
    EXPECT_EQ(fake::callCount("TavoKraOpen"), 0);

    fake::release("TavoKraGetIdentifier");
    EXPECT_TRUE(eventually([&] {
        RunningClock::tick(pollInterval);
        return capture.errorText().empty() && fake::callCount("TavoKraReadNonBlocking") > 0;
    }));
    EXPECT_EQ(fake::callCount("TavoKraOpen"), 2);
    capture.stop();
    EXPECT_EQ(fake::mostOpenSessions(), 1);
}

TEST_F(CaptureThreadTest, ANewThreadOpensTheDeviceOnceTheOldOneClosedIt) {
    fake::setSingleSession(true);
    fake::block("TavoKraOpen");
    Capture capture("usb", "");
    ASSERT_TRUE(fake::waitUntilBlocked("TavoKraOpen"));
    capture.start();
    fake::release("TavoKraOpen");
    ASSERT_TRUE(readsGoOn());
    EXPECT_EQ(capture.errorText(), "");
    capture.stop();
    EXPECT_EQ(fake::mostOpenSessions(), 1);
    EXPECT_EQ(fake::callCount("TavoKraOpen"), 2);
    EXPECT_EQ(fake::openSessions(), 0);
}

// A Capture on a device whose earlier session was asked to stop waits for
// it; one on a device whose session is stuck starts no thread at all and
// says so at once, and starts one in a step once that session has ended.
TEST_F(CaptureThreadTest, ASessionOnTheDeviceThatIsStuckHoldsBackEveryLaterOne) {
    RunningClock::ManualTime manual;
    fake::setSingleSession(true);
    Capture first("usb", "");
    ASSERT_TRUE(firstReadAfterTicks());
    fake::block("TavoKraReadNonBlocking");
    RunningClock::tick(pollInterval);
    ASSERT_TRUE(fake::waitUntilBlocked("TavoKraReadNonBlocking"));
    first.requestStop();
    Capture second("usb", "");
    EXPECT_EQ(second.errorText(), "");
    tickPastTheBound();
    EXPECT_EQ(errorOf(second), "The device stopped answering.");
    EXPECT_EQ(fake::callCount("TavoKraOpen"), 1);
    // Past its bound: a stop leaves it behind at once.
    EXPECT_FALSE(first.stop());
    EXPECT_TRUE(second.stop());

    const std::size_t threads = TavoKra::DeviceSessions::count();
    Capture third("usb", "");
    EXPECT_EQ(TavoKra::DeviceSessions::count(), threads);
    EXPECT_EQ(third.errorText(), "The device stopped answering.");

    fake::release("TavoKraReadNonBlocking");
    EXPECT_TRUE(eventually([&] { return first.threadsEnded(); }));
    EXPECT_TRUE(eventually([&] {
        RunningClock::tick(pollInterval);
        return third.errorText().empty() && fake::callCount("TavoKraOpen") == 2;
    }));
    EXPECT_TRUE(third.stop());
    EXPECT_EQ(fake::mostOpenSessions(), 1);
}

// A call is stuck only once the process has run beside it for the whole
// bound: one jump of the clock (a paused process) counts as one tick. The
// condition shows while the call lasts and goes when it returns.
TEST_F(CaptureThreadTest, AStuckCallIsACondition) {
    RunningClock::ManualTime manual;
    Capture capture("usb", "");
    ASSERT_TRUE(firstReadAfterTicks());
    fake::queueFrame(ramp(1.0f, 0.0f));
    fake::block("TavoKraReadNonBlocking");
    RunningClock::tick(pollInterval);
    ASSERT_TRUE(fake::waitUntilBlocked("TavoKraReadNonBlocking"));

    RunningClock::tick(std::chrono::seconds(3));
    EXPECT_EQ(capture.errorText(), "");
    tickPastTheBound();
    EXPECT_EQ(capture.errorText(), "The device stopped answering.");

    fake::release("TavoKraReadNonBlocking");
    EXPECT_TRUE(eventually([&] { return capture.errorText().empty(); }));
    EXPECT_TRUE(eventually([&] {
        RunningClock::tick(pollInterval);
        return capture.averageFrame().sensors[0] == 1.0f / 2.5f;
    }));
    capture.stop();
}

// Frames are overdue after a second of polling without one at 50 frames per
// second, and the first frame after acquisition starts gets two seconds
// more. Overdue frames are a condition: it ends when a frame comes, and the
// thread goes on reading meanwhile.
TEST_F(CaptureThreadTest, FramesThatDoNotComeAreACondition) {
    RunningClock::ManualTime manual;
    Capture capture("usb", "");
    capture.setAverageCount(1);
    ASSERT_TRUE(firstReadAfterTicks());
    const std::string noFrames = "The device delivers no frames.";
    // Polls without a frame for `time` of running time, a read per tick.
    const auto quietFor = [](std::chrono::milliseconds time) {
        for (auto passed = std::chrono::milliseconds(0); passed < time; passed += pollInterval) {
            const int reads = fake::callCount("TavoKraReadNonBlocking");
            RunningClock::tick(pollInterval);
            if (!fake::waitForCallCount("TavoKraReadNonBlocking", reads + 1)) return false;
        }
        return true;
    };
    const auto frameArrives = [&](float value) {
        fake::queueFrame(ramp(value, 0.0f));
        return eventually([&] {
            RunningClock::tick(pollInterval);
            return capture.averageFrame().sensors[0] == value / 2.5f;
        });
    };

    // The first frame 1.3 s after the start of acquisition is in time.
    ASSERT_TRUE(quietFor(std::chrono::milliseconds(1300)));
    ASSERT_TRUE(frameArrives(1.0f));
    EXPECT_EQ(capture.errorText(), "");

    ASSERT_TRUE(quietFor(std::chrono::milliseconds(800)));
    EXPECT_EQ(capture.errorText(), "");
    ASSERT_TRUE(quietFor(std::chrono::milliseconds(400)));
    EXPECT_TRUE(eventually([&] { return capture.errorText() == noFrames; }));
    EXPECT_EQ(capture.averageFrame().sensors[0], 1.0f / 2.5f);

    ASSERT_TRUE(frameArrives(2.0f));
    EXPECT_EQ(capture.errorText(), "");
    capture.stop();
    EXPECT_EQ(fake::callCount("TavoKraClose"), 1);
}

// A store fed by hand (a bench, a host that feeds frames itself) never shows
// missing frames, however long the device stays quiet.
TEST_F(CaptureThreadTest, AStoreFedByHandShowsNoMissingFrames) {
    RunningClock::ManualTime manual;
    Capture capture("usb", "");
    ASSERT_TRUE(firstReadAfterTicks());
    capture.appendFrames({SensorFrame{}});
    for (int i = 0; i < 400; ++i) {
        const int reads = fake::callCount("TavoKraReadNonBlocking");
        RunningClock::tick(pollInterval);
        ASSERT_TRUE(fake::waitForCallCount("TavoKraReadNonBlocking", reads + 1));
    }
    EXPECT_EQ(capture.errorText(), "");
    capture.stop();
}

// The allowance follows the rate the device reports: at half a frame per
// second, ten periods pass before frames are overdue.
TEST_F(CaptureThreadTest, TheNoFramesBoundFollowsTheReportedRate) {
    RunningClock::ManualTime manual;
    fake::setReportedRate(0.5f);
    Capture capture("usb", "");
    ASSERT_TRUE(firstReadAfterTicks());
    // Twelve seconds of polling, a read per tick.
    for (int i = 0; i < 1200; ++i) {
        const int reads = fake::callCount("TavoKraReadNonBlocking");
        RunningClock::tick(pollInterval);
        ASSERT_TRUE(fake::waitForCallCount("TavoKraReadNonBlocking", reads + 1));
    }
    EXPECT_EQ(capture.errorText(), "");
    capture.stop();
}

TEST_F(CaptureThreadTest, FirstPassSendsEverySetting) {
    Capture capture("usb", "");
    ASSERT_TRUE(fake::waitForCallCount("TavoKraReadNonBlocking", 1));
    ASSERT_TRUE(readsGoOn());
    capture.stop();

    const auto sensitivity = fake::callsTo("TavoKraSetColumnSensitivity");
    ASSERT_EQ(sensitivity.size(), 8u);
    for (int32_t column = 0; column < 8; ++column) {
        EXPECT_EQ(sensitivity[static_cast<std::size_t>(column)].ints, (std::vector<int32_t>{handle, column, 31}));
    }
    // Configuration wrote the port once; the first pass writes it again.
    const auto mask = fake::callsTo("TavoKraSetDigitalPortOutputEnableMask");
    const auto write = fake::callsTo("TavoKraWriteDigitalPort");
    ASSERT_EQ(mask.size(), 2u);
    ASSERT_EQ(write.size(), 2u);
    EXPECT_EQ(mask[1].ints, (std::vector<int32_t>{handle, port1, 0}));
    EXPECT_EQ(write[1].ints, (std::vector<int32_t>{handle, port1, 0}));

    std::vector<std::string> sequence = fake::sequence();
    const std::vector<std::string> firstPass = {"TavoKraStartDataAcquisition", "TavoKraSetColumnSensitivity",
                                                "TavoKraSetColumnSensitivity", "TavoKraSetColumnSensitivity",
                                                "TavoKraSetColumnSensitivity", "TavoKraSetColumnSensitivity",
                                                "TavoKraSetColumnSensitivity", "TavoKraSetColumnSensitivity",
                                                "TavoKraSetColumnSensitivity", "TavoKraSetDigitalPortOutputEnableMask",
                                                "TavoKraWriteDigitalPort",     "TavoKraReadNonBlocking",
                                                "TavoKraReadNonBlocking"};
    ASSERT_GE(sequence.size(), 8 + firstPass.size());
    EXPECT_EQ(std::vector<std::string>(sequence.begin() + 8, sequence.begin() + 8 + 13), firstPass);
}

TEST_F(CaptureThreadTest, SensitivityChangeResendsAllEightColumns) {
    Capture capture("usb", "");
    ASSERT_TRUE(fake::waitForCallCount("TavoKraReadNonBlocking", 1));
    fake::clearCalls();

    // One change at a time, so that each reaches the device in a pass of its own.
    capture.setColumnSensitivity(3, 12);
    ASSERT_TRUE(fake::waitForCallCount("TavoKraSetColumnSensitivity", 8));
    capture.setColumnSensitivity(7, 63);
    ASSERT_TRUE(fake::waitForCallCount("TavoKraSetColumnSensitivity", 16));
    ASSERT_TRUE(readsGoOn(3));
    capture.stop();

    const auto sensitivity = fake::callsTo("TavoKraSetColumnSensitivity");
    ASSERT_EQ(sensitivity.size(), 16u);
    const int32_t expected[16] = {31, 31, 31, 12, 31, 31, 31, 31, 31, 31, 31, 12, 31, 31, 31, 63};
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(sensitivity[static_cast<std::size_t>(i)].ints, (std::vector<int32_t>{handle, i % 8, expected[i]}));
    }
    // Each set of eight goes out in one pass, before that pass's read; the
    // port settings are not resent.
    const std::vector<std::string> sequence = fake::sequence();
    std::vector<std::string> sent;
    for (const std::string& function : sequence) {
        if (function == "TavoKraSetColumnSensitivity" || function == "TavoKraReadNonBlocking") {
            sent.push_back(function);
        }
    }
    std::size_t first = 0;
    for (int round = 0; round < 2; ++round) {
        while (first < sent.size() && sent[first] != "TavoKraSetColumnSensitivity") {
            ++first;
        }
        ASSERT_LE(first + 9, sent.size());
        for (std::size_t i = first; i < first + 8; ++i) {
            EXPECT_EQ(sent[i], "TavoKraSetColumnSensitivity");
        }
        EXPECT_EQ(sent[first + 8], "TavoKraReadNonBlocking");
        first += 8;
    }
    EXPECT_EQ(fake::callCount("TavoKraWriteDigitalPort"), 0);
}

TEST_F(CaptureThreadTest, FramesAreConvertedAndAppendedInOrder) {
    const std::vector<float> sensors = ramp(0.3f, 1.7f);
    fake::queueBatch({fake::makeFrame(ramp(100.0f, 1.0f), 1, 1),
                      fake::makeFrame(sensors, 513, 0xFFFFFFFFu, {1.5f, -2.0f, 3.25f, 1e6f})});
    Capture capture("usb", "");
    capture.setAverageCount(1);
    SensorFrame frame{};
    ASSERT_TRUE(eventually([&] {
        frame = capture.averageFrame();
        return frame.digitalPort == 513;
    }));
    EXPECT_EQ(capture.errorText(), "");
    capture.stop();

    EXPECT_EQ(frame.counter, 4294967295u);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(frame.sensors[k], sensors[static_cast<std::size_t>(k)] / 2.5f) << k;
    }
    EXPECT_EQ(frame.analogInputs[0], 1.5f);
    EXPECT_EQ(frame.analogInputs[1], -2.0f);
    EXPECT_EQ(frame.analogInputs[2], 3.25f);
    EXPECT_EQ(frame.analogInputs[3], 1e6f);
}

TEST_F(CaptureThreadTest, ReadsOfNothingAppendNothing) {
    Capture capture("usb", "");
    ASSERT_TRUE(fake::waitForCallCount("TavoKraReadNonBlocking", 3));
    const SensorFrame frame = capture.averageFrame();
    EXPECT_EQ(capture.errorText(), "");
    capture.stop();
    for (float value : frame.sensors) {
        EXPECT_EQ(value, 0.0f);
    }
    EXPECT_EQ(frame.counter, 0u);
}

TEST_F(CaptureThreadTest, DigitalPortRange) {
    const struct {
        int32_t value;
        const char* error;
    } cases[] = {
        {0, ""},
        {65535, ""},
        {1, ""},
        {65536, "bad numeric conversion: positive overflow"},
        {INT32_MAX, "bad numeric conversion: positive overflow"},
        {-1, "bad numeric conversion: negative overflow"},
        {INT32_MIN, "bad numeric conversion: negative overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        fake::reset();
        // A batch that arrives whole, then one with the value after a good frame.
        float ones[64];
        std::fill(std::begin(ones), std::end(ones), 1.0f);
        fake::queueFrame(ones, 5, 100);
        fake::queueBatch({fake::makeFrame(ramp(2.0f, 0.0f), 6, 200), fake::makeFrame(ramp(3.0f, 0.0f), c.value, 300)});
        Capture capture("usb", "");
        capture.setAverageCount(1);
        if (*c.error == '\0') {
            SensorFrame frame{};
            ASSERT_TRUE(eventually([&] {
                frame = capture.averageFrame();
                return frame.counter == 300;
            }));
            EXPECT_EQ(frame.digitalPort, static_cast<uint16_t>(c.value));
            EXPECT_EQ(capture.errorText(), "");
        } else {
            EXPECT_EQ(errorOf(capture), c.error);
            // The failing batch left nothing: the newest frame is the first batch's.
            const SensorFrame frame = capture.averageFrame();
            EXPECT_EQ(frame.counter, 100u);
            EXPECT_EQ(frame.digitalPort, 5);
            EXPECT_EQ(frame.sensors[0], 1.0f / 2.5f);
        }
        capture.stop();
        EXPECT_EQ(fake::callCount("TavoKraClose"), 1);
    }
}

TEST_F(CaptureThreadTest, LibraryErrorStoresTextAndClosesOnce) {
    const struct {
        const char* function;
        int afterSuccesses;
        bool deviceMade;
    } cases[] = {
        {"TavoKraBeginEnumerate", 0, false},
        {"TavoKraGetIdentifier", 0, false},
        {"TavoKraOpen", 0, true},
        {"TavoKraGetDeviceParameter", 3, true},
        {"TavoKraGetPeripheralName", 10, true},
        {"TavoKraSetDigitalPortOutputEnableMask", 0, true},
        {"TavoKraWriteDigitalPort", 0, true},
        {"TavoKraSetCounterConfig", 0, true},
        {"TavoKraSetCounterEnable", 0, true},
        {"TavoKraSetupInputFrame", 0, true},
        {"TavoKraStartDataAcquisition", 0, true},
        {"TavoKraSetColumnSensitivity", 4, true},
        {"TavoKraSetDigitalPortOutputEnableMask", 1, true},
        {"TavoKraWriteDigitalPort", 1, true},
        {"TavoKraReadNonBlocking", 0, true},
        {"TavoKraReadNonBlocking", 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.function << " after " << c.afterSuccesses);
        fake::reset();
        fake::setOpenHandle(handle);
        fake::failNext(c.function, 1001, "Device unplugged.", c.afterSuccesses);
        Capture capture("usb", "");
        EXPECT_EQ(errorOf(capture), "Device unplugged.");
        capture.stop();
        EXPECT_EQ(fake::callCount("TavoKraStopDataAcquisition"), 0);
        const auto close = fake::callsTo("TavoKraClose");
        ASSERT_EQ(close.size(), c.deviceMade ? 1u : 0u);
        if (c.deviceMade) {
            // A failed open wrote no handle.
            EXPECT_EQ(close[0].ints.at(0), std::string(c.function) == "TavoKraOpen" ? -1 : handle);
            EXPECT_EQ(fake::sequence().back(), "TavoKraClose");
        }
    }
}

TEST_F(CaptureThreadTest, NetworkOpenErrorStoresText) {
    fake::failNext("TavoKraOpenNetwork", 1002, "Host unreachable.");
    Capture capture("net", "10.0.0.99:10001");
    EXPECT_EQ(errorOf(capture), "Host unreachable.");
    capture.stop();
    EXPECT_EQ(fake::callCount("TavoKraClose"), 1);
}

TEST_F(CaptureThreadTest, EmptyLibraryTextBecomesAFixedText) {
    for (const char* function : {"TavoKraOpen", "TavoKraReadNonBlocking", "TavoKraBeginEnumerate"}) {
        SCOPED_TRACE(function);
        fake::reset();
        fake::failNext(function, 1003, "");
        Capture capture("usb", "");
        EXPECT_EQ(errorOf(capture), "The device library reported an error without a text.");
        capture.stop();
    }
}

TEST_F(CaptureThreadTest, StopEndsAcquisitionThenCloses) {
    Capture capture("usb", "");
    ASSERT_TRUE(fake::waitForCallCount("TavoKraReadNonBlocking", 2));
    capture.stop();
    EXPECT_EQ(capture.errorText(), "");
    const std::vector<std::string> sequence = fake::sequence();
    ASSERT_GE(sequence.size(), 2u);
    EXPECT_EQ(sequence[sequence.size() - 2], "TavoKraStopDataAcquisition");
    EXPECT_EQ(sequence.back(), "TavoKraClose");
    EXPECT_EQ(fake::callCount("TavoKraStopDataAcquisition"), 1);
    EXPECT_EQ(fake::callsTo("TavoKraClose").at(0).ints, (std::vector<int32_t>{handle}));
}

TEST_F(CaptureThreadTest, FailingStopStillCloses) {
    fake::failNext("TavoKraStopDataAcquisition", 1004, "Stop failed.");
    Capture capture("usb", "");
    ASSERT_TRUE(fake::waitForCallCount("TavoKraReadNonBlocking", 1));
    capture.stop();
    // stop clears the text the thread stored on its way out.
    EXPECT_EQ(capture.errorText(), "");
    EXPECT_EQ(fake::callCount("TavoKraClose"), 1);
}

// The functions called, in order, description calls included.
std::vector<std::string> functionsCalled() {
    std::vector<std::string> names;
    for (const fake::Call& call : fake::calls()) names.push_back(call.function);
    return names;
}

int countIn(const std::vector<std::string>& names, const std::string& function) {
    return static_cast<int>(std::count(names.begin(), names.end(), function));
}

// Every single call of opening, configuring and the first polling pass,
// each loop's every pass included: a stop asked for while that call is in
// progress lets the opening finish up to the start of acquisition (or the
// polling pass finish), then stops acquisition and closes. Every call is
// made once.
TEST_F(CaptureThreadTest, StopDuringAnyCallOfOpeningLetsTheOpeningFinish) {
    const struct {
        const char* bus;
        const char* address;
        const char* open;
    } buses[] = {{"usb", "", "TavoKraOpen"}, {"net", "10.0.0.5:10001", "TavoKraOpenNetwork"}};
    for (const auto& bus : buses) {
        SCOPED_TRACE(bus.bus);
        // The whole opening of the default device and the first pass, as
        // made without a stop.
        fake::reset();
        std::vector<std::string> opening;
        {
            Capture capture(bus.bus, bus.address);
            ASSERT_TRUE(fake::waitForCallCount("TavoKraReadNonBlocking", 1));
            capture.stop();
            opening = functionsCalled();
        }
        opening.erase(std::find(opening.begin(), opening.end(), "TavoKraReadNonBlocking") + 1, opening.end());
        // What the default device holds: 4 analog inputs, 64 sensors, 2 ports
        // of 4 IO lines, 1 counter, 1 trigger; six device parameters.
        EXPECT_EQ(countIn(opening, "TavoKraGetDeviceParameter"), 6);
        EXPECT_EQ(countIn(opening, "TavoKraGetPeripheralName"), 4 + 64 + 2 + 1 + 1);
        EXPECT_EQ(countIn(opening, "TavoKraGetDigitalPortIoCount"), 2);
        EXPECT_EQ(countIn(opening, "TavoKraGetDigitalPortIoName"), 2 * 4);
        EXPECT_EQ(countIn(opening, bus.open), 1);
        // The first pass sends every setting: eight columns, then the port.
        EXPECT_EQ(countIn(opening, "TavoKraSetColumnSensitivity"), 8);
        EXPECT_EQ(countIn(opening, "TavoKraWriteDigitalPort"), 2);
        const auto acquiring = std::find(opening.begin(), opening.end(), "TavoKraStartDataAcquisition");

        for (std::size_t i = 0; i < opening.size(); ++i) {
            const std::string& function = opening[i];
            const int earlier = countIn(std::vector<std::string>(opening.begin(), opening.begin() + i), function);
            SCOPED_TRACE(::testing::Message() << "call " << i << ": " << function << " #" << earlier + 1);
            fake::reset();
            fake::block(function, earlier);
            Capture capture(bus.bus, bus.address);
            ASSERT_TRUE(fake::waitUntilBlocked(function));
            capture.requestStop();
            fake::release(function);
            capture.stop();

            const auto blocked = opening.begin() + static_cast<std::ptrdiff_t>(i);
            std::vector<std::string> expected(opening.begin(), blocked <= acquiring ? acquiring + 1 : opening.end());
            expected.push_back("TavoKraStopDataAcquisition");
            expected.push_back("TavoKraClose");
            EXPECT_EQ(functionsCalled(), expected);
            EXPECT_EQ(capture.errorText(), "");
        }
    }
}

TEST_F(CaptureThreadTest, SendingSettingsLeavesTheLockFree) {
    Capture capture("usb", "");
    ASSERT_TRUE(fake::waitForCallCount("TavoKraReadNonBlocking", 1));
    fake::block("TavoKraSetColumnSensitivity");
    capture.setColumnSensitivity(2, 40);
    ASSERT_TRUE(fake::waitUntilBlocked("TavoKraSetColumnSensitivity"));
    // The thread hangs in the device call; the host's operations go on.
    auto hostCalls = std::async(std::launch::async, [&] {
        capture.setColumnSensitivity(3, 41);
        capture.setAverageCount(4);
        capture.averageFrame();
        return capture.errorText();
    });
    const bool returned = hostCalls.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    fake::release("TavoKraSetColumnSensitivity");
    EXPECT_TRUE(returned);
    EXPECT_EQ(hostCalls.get(), "");
    capture.stop();
}

TEST_F(CaptureThreadTest, RestartOpensTheDeviceAgain) {
    fake::failNext("TavoKraReadNonBlocking", 1005, "Link lost.");
    Capture capture("usb", "");
    EXPECT_EQ(errorOf(capture), "Link lost.");
    capture.start();
    ASSERT_TRUE(fake::waitForCallCount("TavoKraReadNonBlocking", 3));
    EXPECT_EQ(capture.errorText(), "");
    capture.stop();
    EXPECT_EQ(fake::callCount("TavoKraOpen"), 2);
    EXPECT_EQ(fake::callCount("TavoKraClose"), 2);
}

}  // namespace
