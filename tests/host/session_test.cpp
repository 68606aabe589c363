// Device sessions through the entry points, against the scripted device
// library: one session on the device at a time, host calls that never wait
// for a device call that does not return, and devices that stop delivering.
//
// A call held in the fake (fake::block) stands for a library call that never
// returns; each test releases it at the end.
#include "capture/capture.h"
#include "capture/device_sessions.h"
#include "capture/running_clock.h"
#include "capture/thread_launch.h"
#include "host/entry_points.h"
#include "host/module_config.h"
#include "host/module_registry.h"
#include "hostsim/component.h"

#include "eventually.h"
#include "fake_tavokra.h"
#include "test_blocks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using hostsim::Component;
using hostsim::EntryPoints;
using std::chrono::seconds;
using TavoKra::RunningClock;

constexpr RunningClock::Duration pollInterval(10);

#define KRA64_LINKED_ENTRY_POINT(result, plain, name, bytes, parameters) &plain,
const EntryPoints linkedModule{KRA64_ENTRY_POINTS(KRA64_LINKED_ENTRY_POINT)};
#undef KRA64_LINKED_ENTRY_POINT

const std::string stoppedAnswering = "The device stopped answering.";
const std::string noFrames = "The device delivers no frames.";
const std::string inUse = "The device is in use by another session.";

// Generous: a loaded machine under a sanitizer.
constexpr seconds deadline(30);

// Whether an entry point called on another thread returns while the device
// call it must not wait for is still held.
// If it does not, every held call is let go so that the test can end.
bool returnsWhileHeld(const std::function<void()>& call) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(deadline) == std::future_status::ready) return true;
    fake::reset();
    return false;
}

// Ticks of running time, each a tick as the process sees it, until the
// bound of a library call has passed.
void tickPastTheBound() {
    for (auto passed = RunningClock::Duration::zero(); passed <= TavoKra::Session::answerBound;
         passed += RunningClock::longestTick)
        RunningClock::tick(RunningClock::longestTick);
}

// Steps until "HasError" shows; the text then shown.
std::string stepUntilError(Component& component) {
    eventually(
        [&] {
            component.step();
            return component.hasError() != 0.0;
        },
        deadline);
    return component.errorText();
}

// Steps until the running component has read at least `reads` more times;
// under RunningClock::ManualTime, with `ticking`, each step a poll interval
// later.
bool readsGoOn(Component& component, int reads = 3, bool ticking = false) {
    const int target = fake::callCount("TavoKraReadNonBlocking") + reads;
    return eventually(
        [&] {
            if (fake::queuedBatches() == 0) fake::queueFrame(std::vector<float>(64, 2.5f));
            if (ticking) RunningClock::tick(pollInterval);
            component.step();
            return fake::callCount("TavoKraReadNonBlocking") >= target;
        },
        deadline);
}

class Sessions : public ::testing::Test {
protected:
    void SetUp() override {
        initDefaultConfig();
        fake::reset();
    }
    // Whatever a test held goes on, so that its threads end, and none is
    // left running past the test.
    void TearDown() override {
        fake::reset();
        EXPECT_TRUE(eventually([] { return moduleRegistry.releaseEnded(); }, deadline));
    }
};

}  // namespace

// A repeated start winds the running session down without waiting for it;
// the new one opens the device only once the old one has closed it.
TEST_F(Sessions, ARepeatedStartOpensTheDeviceAfterTheOldSessionClosedIt) {
    fake::setSingleSession(true);
    Component component(linkedModule, configuredBlock(true));
    component.start();
    ASSERT_TRUE(readsGoOn(component));

    fake::block("TavoKraReadNonBlocking");
    ASSERT_TRUE(fake::waitUntilBlocked("TavoKraReadNonBlocking"));
    const int opens = fake::callCount("TavoKraOpen");
    ASSERT_TRUE(returnsWhileHeld([&] { component.start(); }));
    fake::release("TavoKraReadNonBlocking");

    ASSERT_TRUE(readsGoOn(component));
    EXPECT_EQ(component.hasError(), 0.0) << component.errorText();
    component.stop();
    EXPECT_EQ(fake::mostOpenSessions(), 1);
    EXPECT_GE(fake::callCount("TavoKraOpen"), opens + 1);
    EXPECT_EQ(fake::openSessions(), 0);
}

// The old session stays in a library call: the new one never opens the
// device beside it, and once the call is past its bound the component says
// why, as a condition that ends when the call returns.
TEST_F(Sessions, ARepeatedStartBehindAStuckSessionShowsThatTheDeviceStoppedAnswering) {
    RunningClock::ManualTime manual;
    fake::setSingleSession(true);
    Component component(linkedModule, configuredBlock(true));
    component.start();
    ASSERT_TRUE(readsGoOn(component, 3, true));
    fake::block("TavoKraReadNonBlocking");
    RunningClock::tick(pollInterval);
    ASSERT_TRUE(fake::waitUntilBlocked("TavoKraReadNonBlocking"));
    const int opens = fake::callCount("TavoKraOpen");

    ASSERT_TRUE(returnsWhileHeld([&] { component.start(); }));
    tickPastTheBound();
    EXPECT_EQ(stepUntilError(component), stoppedAnswering);
    EXPECT_EQ(component.record().hasError, 0);
    EXPECT_EQ(fake::callCount("TavoKraOpen"), opens);

    fake::release("TavoKraReadNonBlocking");
    EXPECT_TRUE(readsGoOn(component, 3, true));
    EXPECT_TRUE(eventually([&] {
        component.step();
        return component.hasError() == 0.0;
    }));
    EXPECT_EQ(component.errorText(), "");
    component.stop();
    EXPECT_EQ(fake::mostOpenSessions(), 1);
}

// Many starts, with and without a stop between them, on a device that takes
// one connection: none fails.
TEST_F(Sessions, StartsOnADeviceThatTakesOneConnectionNeverFail) {
    fake::setSingleSession(true);
    Component component(linkedModule, configuredBlock(true));
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        component.start();
        ASSERT_TRUE(readsGoOn(component, 1));
        EXPECT_EQ(component.hasError(), 0.0) << component.errorText();
        if (i % 2 == 0) component.stop();
    }
    component.stop();
    EXPECT_EQ(fake::mostOpenSessions(), 1);
}

// CSimStop leaves a thread whose call is past its bound behind at once and
// writes nothing into the record. The next start launches no thread beside
// the stuck one and says so on its first step; once the call returns, a
// step launches the thread and readings come.
TEST_F(Sessions, AStopLeavesAStuckThreadBehindAndTheNextStartWaitsForItWithoutAThread) {
    RunningClock::ManualTime manual;
    fake::setSingleSession(true);
    Component component(linkedModule, configuredBlock(true));
    component.start();
    ASSERT_TRUE(readsGoOn(component, 3, true));
    fake::block("TavoKraReadNonBlocking");
    RunningClock::tick(pollInterval);
    ASSERT_TRUE(fake::waitUntilBlocked("TavoKraReadNonBlocking"));
    tickPastTheBound();
    ASSERT_EQ(stepUntilError(component), stoppedAnswering);

    const ModuleConfig before = component.record();
    const int closes = fake::callCount("TavoKraClose");
    ASSERT_TRUE(returnsWhileHeld([&] { component.stop(); }));
    EXPECT_TRUE(fake::waitUntilBlocked("TavoKraReadNonBlocking"));
    EXPECT_EQ(fake::callCount("TavoKraClose"), closes);
    EXPECT_EQ(std::memcmp(&before, &component.record(), sizeof before), 0);
    EXPECT_EQ(moduleRegistry.size(), 0u);

    const std::size_t sessions = TavoKra::DeviceSessions::count();
    const int opens = fake::callCount("TavoKraOpen");
    ASSERT_TRUE(returnsWhileHeld([&] { component.start(); }));
    EXPECT_EQ(TavoKra::DeviceSessions::count(), sessions);
    component.step();
    EXPECT_EQ(component.hasError(), 5.0);
    EXPECT_EQ(component.errorText(), stoppedAnswering);

    fake::release("TavoKraReadNonBlocking");
    EXPECT_TRUE(eventually([] { return fake::openSessions() == 0; }, deadline));
    EXPECT_TRUE(readsGoOn(component, 3, true));
    EXPECT_GT(fake::callCount("TavoKraOpen"), opens);
    EXPECT_TRUE(eventually([&] {
        component.step();
        return component.hasError() == 0.0;
    }));
    component.stop();
    EXPECT_EQ(fake::mostOpenSessions(), 1);
}

// A library call in progress for longer than the bound shows on the steps,
// in every phase of the session, while the outputs keep their values; a
// jump of the clock (a paused process) is no such call. Once the call
// returns, the condition ends.
TEST_F(Sessions, AStepShowsALibraryCallThatTakesTooLongWhileItLasts) {
    for (const char* function : {"TavoKraGetIdentifier", "TavoKraSetCounterConfig", "TavoKraReadNonBlocking"}) {
        SCOPED_TRACE(function);
        fake::reset();
        RunningClock::ManualTime manual;
        const bool acquiring = std::strcmp(function, "TavoKraReadNonBlocking") == 0;
        if (!acquiring) fake::block(function);
        Component component(linkedModule, configuredBlock(true));
        component.start();
        if (acquiring) {
            ASSERT_TRUE(eventually([&] {
                if (fake::queuedBatches() == 0) fake::queueFrame(std::vector<float>(64, 2.5f));
                RunningClock::tick(pollInterval);
                component.step();
                return component.sensor(0) == 100.0;
            }));
            fake::block(function);
            RunningClock::tick(pollInterval);
        }
        ASSERT_TRUE(fake::waitUntilBlocked(function));
        const double before = component.sensor(0);
        RunningClock::tick(std::chrono::seconds(3));
        component.step();
        EXPECT_EQ(component.hasError(), 0.0);
        tickPastTheBound();
        // Ticked on while it steps: a session that waits for the blocked one
        // may take up its deadline only now, on a machine that scheduled it
        // late.
        EXPECT_TRUE(eventually(
            [&] {
                RunningClock::tick(RunningClock::longestTick);
                component.step();
                return component.hasError() != 0.0;
            },
            deadline));
        EXPECT_EQ(component.errorText(), stoppedAnswering);
        EXPECT_EQ(component.record().hasError, 0);
        EXPECT_EQ(component.sensor(0), before);

        fake::release(function);
        EXPECT_TRUE(eventually([&] {
            if (fake::queuedBatches() == 0) fake::queueFrame(std::vector<float>(64, 2.5f));
            RunningClock::tick(pollInterval);
            component.step();
            return component.hasError() == 0.0 && component.sensor(0) == 100.0;
        }));
        EXPECT_EQ(component.errorText(), "");
        component.stop();
    }
}

// A device that answers reads but delivers no frames shows it while no
// frames come, with the last values kept; the readings come back with the
// frames.
TEST_F(Sessions, ADeviceThatDeliversNoFramesShowsItUntilFramesComeAgain) {
    RunningClock::ManualTime manual;
    Component component(linkedModule, configuredBlock(true));
    component.start();
    ASSERT_TRUE(eventually(
        [&] {
            if (fake::queuedBatches() == 0) fake::queueFrame(std::vector<float>(64, 2.5f));
            RunningClock::tick(pollInterval);
            component.step();
            return component.sensor(0) == 100.0;
        },
        deadline));
    ASSERT_TRUE(eventually(
        [&] {
            const int reads = fake::callCount("TavoKraReadNonBlocking");
            RunningClock::tick(pollInterval);
            fake::waitForCallCount("TavoKraReadNonBlocking", reads + 1);
            component.step();
            return component.hasError() != 0.0;
        },
        deadline));
    EXPECT_EQ(component.errorText(), noFrames);
    EXPECT_EQ(component.record().hasError, 0);
    EXPECT_EQ(component.sensor(0), 100.0);

    component.setAverage(1);
    fake::queueFrame(std::vector<float>(64, 5.0f));
    EXPECT_TRUE(eventually([&] {
        RunningClock::tick(pollInterval);
        component.step();
        return component.hasError() == 0.0 && component.sensor(0) == 200.0;
    }));
    component.stop();
    EXPECT_EQ(fake::openSessions(), 0);
}

// Every start makes the same device calls: the constructor's session opens,
// configures and starts acquisition, stops it and closes; then the start's
// own session opens the device and polls. (Time stands still here, so the
// first session cannot reach its first pass before the start asks it to
// stop, however the threads are scheduled.)
TEST_F(Sessions, EveryStartMakesTheSameDeviceCalls) {
    // The first session opens, configures, starts and, seeing the stop,
    // stops and closes; the second opens again.
    std::vector<std::string> expected = fake::openingCalls();
    expected.push_back("TavoKraStopDataAcquisition");
    expected.push_back("TavoKraClose");
    for (const std::string& call : fake::openingCalls()) expected.push_back(call);
    RunningClock::ManualTime manual;
    fake::setSingleSession(true);
    Component component(linkedModule, configuredBlock(true));
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        fake::clearCalls();
        component.start();
        ASSERT_TRUE(eventually([] {
            RunningClock::tick(pollInterval);
            return fake::callCount("TavoKraReadNonBlocking") >= 1;
        }));
        component.stop();
        std::vector<std::string> sequence = fake::sequence();
        ASSERT_GE(sequence.size(), expected.size());
        sequence.resize(expected.size());
        EXPECT_EQ(sequence, expected);
    }
    EXPECT_EQ(fake::mostOpenSessions(), 1);
}

// A restart while the earlier session is still inside its own allowance
// (a network connect may take the library's 5 s) never gives up on it: no
// error shows, and the new session opens once the connect has returned.
TEST_F(Sessions, ARestartWaitsForAConnectInsideItsAllowance) {
    RunningClock::ManualTime manual;
    fake::setSingleSession(true);
    fake::block("TavoKraOpenNetwork");
    Component component(linkedModule, configuredBlock(false, "10.0.0.5"));
    component.start();
    ASSERT_TRUE(fake::waitUntilBlocked("TavoKraOpenNetwork"));
    RunningClock::tick(std::chrono::milliseconds(500));
    ASSERT_TRUE(returnsWhileHeld([&] { component.start(); }));
    for (int i = 0; i < 25; ++i) {
        RunningClock::tick(RunningClock::longestTick);
        component.step();
        ASSERT_EQ(component.hasError(), 0.0) << component.errorText();
    }
    fake::release("TavoKraOpenNetwork");
    EXPECT_TRUE(eventually([&] {
        RunningClock::tick(pollInterval);
        component.step();
        return fake::callCount("TavoKraReadNonBlocking") > 0;
    }));
    EXPECT_EQ(component.hasError(), 0.0) << component.errorText();
    component.stop();
    EXPECT_EQ(fake::mostOpenSessions(), 1);
}

// A start whose second thread cannot be made, while its first is in an open
// that does not return, fails with its text and leaves that thread behind:
// neither it nor the stop waits for the open.
TEST_F(Sessions, AStartWhoseThreadCannotBeMadeLeavesTheStuckThreadBehind) {
    fake::block("TavoKraOpen");
    TavoKra::failThreadLaunches(1, 1);
    Component component(linkedModule, configuredBlock(true));
    ASSERT_TRUE(returnsWhileHeld([&] { component.start(); }));
    EXPECT_TRUE(fake::waitUntilBlocked("TavoKraOpen"));
    EXPECT_EQ(component.record().hasError, 1);
    EXPECT_STREQ(component.record().errorMessage, TavoKra::threadLaunchFailedText);
    component.step();
    EXPECT_EQ(component.errorText(), TavoKra::threadLaunchFailedText);
    ASSERT_TRUE(returnsWhileHeld([&] { component.stop(); }));
    EXPECT_TRUE(fake::waitUntilBlocked("TavoKraOpen"));
    fake::release("TavoKraOpen");
}

// Start/stop cycles on a device whose open never returns leave one thread
// behind, not one per cycle: a start on the stuck device makes no thread.
TEST_F(Sessions, CyclesOnADeviceWhoseOpenNeverReturnsLeaveOneThreadBehind) {
    RunningClock::ManualTime manual;
    fake::block("TavoKraOpen");
    Component component(linkedModule, configuredBlock(true));
    component.start();
    ASSERT_TRUE(fake::waitUntilBlocked("TavoKraOpen"));
    tickPastTheBound();
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(returnsWhileHeld([&] { component.stop(); }));
        ASSERT_TRUE(returnsWhileHeld([&] { component.start(); }));
        component.step();
        EXPECT_EQ(component.errorText(), stoppedAnswering);
        EXPECT_LE(TavoKra::DeviceSessions::count(), 2u);
    }
    ASSERT_TRUE(returnsWhileHeld([&] { component.stop(); }));
    EXPECT_EQ(TavoKra::DeviceSessions::count(), 1u);
    EXPECT_EQ(fake::callCount("TavoKraOpen"), 1);
    fake::release("TavoKraOpen");
}

// A simulation stop of many components stuck in a read: each CSimStop
// leaves a call past its bound at once.
TEST_F(Sessions, StoppingManyStuckComponentsWaitsForNoneOfThem) {
    RunningClock::ManualTime manual;
    std::vector<std::unique_ptr<Component>> components;
    for (int i = 0; i < 32; ++i) {
        components.push_back(std::make_unique<Component>(linkedModule, configuredBlock(true)));
        components.back()->start();
    }
    ASSERT_TRUE(eventually([&] {
        RunningClock::tick(pollInterval);
        return fake::callCount("TavoKraReadNonBlocking") >= 32;
    }));
    fake::block("TavoKraReadNonBlocking");
    ASSERT_TRUE(eventually([&] {
        RunningClock::tick(pollInterval);
        return TavoKra::DeviceSessions::count() == 32 && fake::blockedCallers("TavoKraReadNonBlocking") == 32;
    }));
    tickPastTheBound();
    ASSERT_TRUE(returnsWhileHeld([&] {
        for (auto& component : components) component->stop();
    }));
    EXPECT_EQ(fake::blockedCallers("TavoKraReadNonBlocking"), 32);
    fake::release("TavoKraReadNonBlocking");
}

// A run started without calibration whose record now names a calibration
// file has one input pin: the step reads "Average" alone.
TEST_F(Sessions, AStepReadsNoInputBeyondThePinCountOfTheRecordNow) {
    hostsim::UserBlock block = configuredBlock(true);
    double outputs[10] = {};
    char* texts[10] = {};
    CSimStart(nullptr, outputs, block.data());
    std::vector<double> nine = {8, 31, 31, 31, 31, 31, 31, 31, 31};
    CCalculateEx(nine.data(), outputs, block.data(), texts);
    ASSERT_EQ(outputs[8], 0.0);

    // As the dialog leaves it after a file was chosen during the run.
    setFieldText(block.record().calibrationFile, std::string("chosen.kracal3"));
    ASSERT_EQ(CNumInputsEx(block.data()), 1);
    // One value, as a host passes it that asked again; a memory checker sees
    // any read past it.
    auto one = std::make_unique<double[]>(1);
    one[0] = 8;
    for (int i = 0; i < 5; ++i) CCalculateEx(one.get(), outputs, block.data(), texts);
    EXPECT_EQ(outputs[8], 0.0);
    // And with more values passed, the "Sens" inputs are still not taken.
    std::vector<double> changed = {8, 5, 5, 5, 5, 5, 5, 5, 5};
    CCalculateEx(changed.data(), outputs, block.data(), texts);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(int32_t(block.record().appliedSensitivity[j]), 31);
    CSimStop(nullptr, nullptr, block.data());
}
