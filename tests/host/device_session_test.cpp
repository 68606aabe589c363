// The module's entry points against devices that serve one session at a
// time, as real hardware does: the USB device of the stand-in library, the
// network devices of kra64-netsim and the hostile peer. A start's sessions
// come one after the other, never at once; a repeated start never waits on
// the host's thread for the device; a device that answers reads without
// frames shows as a failure instead of frozen values.
//
// Sessions that overlap show only when the threads meet, so the start/stop
// cycles below run many times, with busy threads beside them that make the
// meeting more likely.
#include "host/entry_points.h"
#include "host/module_config.h"

#include "eventually.h"
#include "hostile_peer.h"
#include "netsim_process.h"
#include "test_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string noFrames = "The device delivers no frames.";
const std::string answerTimedOut = "The device did not answer in time.";

// Start/stop cycles that must all open their device. Overlapping sessions
// are rare per start, so there are many; a slow build (the sanitizers) runs
// as many as fit in the time.
constexpr int cycles = 500;
constexpr seconds cyclingTime{40};

struct Component {
    hostsim::UserBlock block;
    double inputs[9] = {8, 31, 31, 31, 31, 31, 31, 31, 31};
    double outputs[10] = {};
    char* texts[10] = {};

    explicit Component(hostsim::UserBlock configured) : block(std::move(configured)) {}

    void start() { CSimStart(inputs, outputs, block.data()); }
    void step() { CCalculateEx(inputs, outputs, block.data(), texts); }
    void stop() { CSimStop(inputs, outputs, block.data()); }
    bool failed() const { return outputs[8] == 5.0; }
    bool reading() const { return outputs[0] != 0.0; }
    std::string errorText() const { return texts[9] == nullptr ? "" : texts[9]; }

    // Steps until the first reading or a failure; the failure's text, or ""
    // once a reading arrived. A deadline that passes counts as a failure.
    std::string firstReadingOrFailure() {
        const bool settled = eventually(
            [&] {
                step();
                return reading() || failed();
            },
            seconds(30));
        if (!settled) return "no reading and no failure within 30 s";
        return failed() ? errorText() : "";
    }
};

// Threads that keep every core busy while they live, so that the host's
// thread is often preempted in the middle of a start.
class BusyCores {
public:
    explicit BusyCores(int count = std::max(2u, std::thread::hardware_concurrency())) {
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([this] {
                while (!ending) {
                    for (volatile int k = 0; k < 1000; k = k + 1) {
                    }
                    std::this_thread::yield();
                }
            });
        }
    }
    ~BusyCores() {
        ending = true;
        for (std::thread& thread : threads) thread.join();
    }

private:
    std::atomic<bool> ending{false};
    std::vector<std::thread> threads;
};

// What start/stop cycles found, each cycle waiting for the first reading.
struct Cycles {
    int run = 0;
    // Starts that found the device in use by another session.
    int foundInUse = 0;
    // Every failed start's text, counted.
    std::map<std::string, int> failures;

    std::string describe() const {
        std::string text = std::to_string(run) + " starts";
        for (const auto& failure : failures) text += "; " + std::to_string(failure.second) + " x " + failure.first;
        return text;
    }
};

// Only "in use" counts against the device sessions: on a machine loaded
// enough, the library's own answer deadline may fail a start too.
Cycles startStopCycles(Component& component) {
    Cycles result;
    const BusyCores busy;
    const auto end = Clock::now() + cyclingTime;
    for (; result.run < cycles && Clock::now() < end; ++result.run) {
        component.start();
        const std::string failure = component.firstReadingOrFailure();
        if (!failure.empty()) ++result.failures[failure];
        if (failure.find("in use by another session") != std::string::npos) ++result.foundInUse;
        component.stop();
    }
    return result;
}

class DeviceSession : public ::testing::Test {
protected:
    void SetUp() override { initDefaultConfig(); }
};

}  // namespace

// The USB device serves one handle at a time (the stand-in library refuses a
// second open with "The device is in use by another session.").
TEST_F(DeviceSession, UsbStartsNeverOverlapTheirSessions) {
    Component component(configuredBlock(true));
    const Cycles cycled = startStopCycles(component);
    EXPECT_EQ(cycled.foundInUse, 0) << cycled.describe();
}

// The hostile peer counts the connections it turned away because another
// was being served.
TEST_F(DeviceSession, NetworkStartsNeverOverlapTheirSessions) {
    PeerScript script;
    script.oneConnection = true;
    HostilePeer peer(script);
    Component component(configuredBlock(false, peer.address()));
    const Cycles cycled = startStopCycles(component);
    EXPECT_EQ(cycled.foundInUse, 0) << cycled.describe();
    EXPECT_EQ(peer.turnedAway(), 0);
}

// kra64-netsim, the program: one connection at a time per device.
TEST_F(DeviceSession, NetsimStartsNeverOverlapTheirSessions) {
    const auto netsim = NetsimProcess::servingFreeAddresses(1);
    Component component(configuredBlock(false, netsim->addresses().front()));
    const Cycles cycled = startStopCycles(component);
    EXPECT_EQ(cycled.foundInUse, 0) << cycled.describe();
    EXPECT_EQ(netsim->output().find("turned away"), std::string::npos) << netsim->output();
}

// Starts without a stop between them: each returns at once, and the last one
// reads, on a device that serves one connection.
TEST_F(DeviceSession, RepeatedStartsOnANetsimDeviceEndInOneSession) {
    const auto netsim = NetsimProcess::servingFreeAddresses(1);
    Component component(configuredBlock(false, netsim->addresses().front()));
    const BusyCores busy;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int start = 0; start < 3; ++start) component.start();
        EXPECT_EQ(component.firstReadingOrFailure(), "");
    }
    component.stop();
    EXPECT_EQ(netsim->output().find("turned away"), std::string::npos) << netsim->output();
}

// A device sends half an answer and falls silent, during the start or while
// acquiring; the library gives up on it after a second. A repeated start in
// the meantime makes a session that waits until the silent one has closed,
// so the device (which serves one connection, and answers the next one in
// full) is never found busy. (That the start itself waits for no device
// call is shown against the scripted library in session_test, and timed by
// bench/session_bench.cpp.)
TEST_F(DeviceSession, ARepeatedStartNeverWaitsForAHalfAnswer) {
    struct Case {
        const char* what;
        int halfAnswerRequest;
        int halfAnswerRead;
    };
    const Case cases[] = {
        {"half an answer while starting", 2, 0},
        {"half an answer while acquiring", 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeerScript script;
        script.oneConnection = true;
        script.halfAnswerRequest = c.halfAnswerRequest;
        script.halfAnswerRead = c.halfAnswerRead;
        script.halfAnswerLimit = 1;
        HostilePeer peer(script);
        Component component(configuredBlock(false, peer.address()));
        component.start();
        ASSERT_TRUE(eventually(
            [&] {
                component.step();
                return peer.halfAnswers() == 1;
            },
            seconds(30)));

        component.start();
        EXPECT_TRUE(eventually(
            [&] {
                component.step();
                return component.outputs[0] == 100.0 || component.failed();
            },
            seconds(30)));
        EXPECT_EQ(component.outputs[0], 100.0);
        EXPECT_EQ(component.errorText(), "");
        EXPECT_EQ(peer.turnedAway(), 0);
        component.stop();
    }
}

// A device that answers by halves on every connection: each session fails
// in turn with the library's text, none is ever turned away.
TEST_F(DeviceSession, HalfAnswersOnEveryConnectionFailOneSessionAfterTheOther) {
    PeerScript script;
    script.oneConnection = true;
    script.halfAnswerRequest = 2;
    HostilePeer peer(script);
    Component component(configuredBlock(false, peer.address()));
    component.start();
    ASSERT_TRUE(eventually([&] { return peer.halfAnswers() >= 1; }, seconds(30)));
    component.start();
    EXPECT_TRUE(eventually(
        [&] {
            component.step();
            return component.failed();
        },
        seconds(30)));
    EXPECT_EQ(component.errorText(), answerTimedOut);
    EXPECT_EQ(peer.turnedAway(), 0);
    component.stop();
}

// Reads that keep answering without a frame: a condition shown on every step
// while it lasts, with the outputs kept at their last values and the record
// out of the error state.
TEST_F(DeviceSession, ADeviceThatDeliversNoFramesShowsItsText) {
    struct Case {
        const char* what;
        int32_t frames;  // before the reads come back empty
        double shown;    // what the sensor outputs keep
    };
    const Case cases[] = {
        {"never a frame", 0, 0.0},
        {"frames, then none", 25, 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeerScript script;
        script.oneConnection = true;
        script.framesPerConnection = c.frames;
        HostilePeer peer(script);
        Component component(configuredBlock(false, peer.address()));
        component.start();
        EXPECT_TRUE(eventually(
            [&] {
                component.step();
                return component.failed();
            },
            seconds(30)))
            << peer.emptyReads() << " reads without a frame";
        EXPECT_EQ(component.errorText(), noFrames);
        EXPECT_GT(peer.emptyReads(), 0);
        for (int again = 0; again < 5; ++again) {
            component.step();
            EXPECT_EQ(component.outputs[8], 5.0);
            EXPECT_EQ(component.errorText(), noFrames);
            for (int j = 0; j < 8; ++j) EXPECT_EQ(component.outputs[j], c.shown) << j;
        }
        EXPECT_EQ(component.block.record().hasError, 0);
        component.stop();
    }
}
