// Device sessions through the entry points, against the scripted device
// library: one session on the device at a time, host calls that never wait
// for a device call that does not return, and devices that stop delivering.
//
// A call held in the fake (fake::block) stands for a library call that never
// returns; each test releases it at the end.
#include "capture/capture.h"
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

// Steps until the running component has read at least `reads` more times.
bool readsGoOn(Component& component, int reads = 3) {
    const int target = fake::callCount("TavoKraReadNonBlocking") + reads;
    return eventually(
        [&] {
            if (fake::queuedBatches() == 0) fake::queueFrame(std::vector<float>(64, 2.5f));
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
// device beside it, and after the bound the component says why.
TEST_F(Sessions, ARepeatedStartBehindAStuckSessionShowsThatTheDeviceStoppedAnswering) {
    Component component(linkedModule, configuredBlock(true));
    component.start();
    ASSERT_TRUE(readsGoOn(component));
    fake::block("TavoKraReadNonBlocking");
    ASSERT_TRUE(fake::waitUntilBlocked("TavoKraReadNonBlocking"));
    // Two, if the first thread of the start got so far before it was let go.
    const int opens = fake::callCount("TavoKraOpen");

    ASSERT_TRUE(returnsWhileHeld([&] { component.start(); }));
    EXPECT_EQ(stepUntilError(component), stoppedAnswering);
    EXPECT_EQ(fake::callCount("TavoKraOpen"), opens);
    EXPECT_EQ(fake::mostOpenSessions(), 1);

    ASSERT_TRUE(returnsWhileHeld([&] { component.stop(); }));
    fake::release("TavoKraReadNonBlocking");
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

// CSimStop waits for a call that never returns no longer than the bound,
// leaves the thread behind and says so; the next start does not wait for
// it, and a device that takes one connection answers with its own text.
TEST_F(Sessions, AStopLeavesAStuckThreadBehindAndTheNextStartDoesNotWaitForIt) {
    fake::setSingleSession(true);
    Component component(linkedModule, configuredBlock(true));
    component.start();
    ASSERT_TRUE(readsGoOn(component));
    fake::block("TavoKraReadNonBlocking");
    ASSERT_TRUE(fake::waitUntilBlocked("TavoKraReadNonBlocking"));

    const int opens = fake::callCount("TavoKraOpen");
    ASSERT_TRUE(returnsWhileHeld([&] { component.stop(); }));
    EXPECT_EQ(component.record().hasError, 1);
    EXPECT_STREQ(component.record().errorMessage, stoppedAnswering.c_str());
    EXPECT_EQ(moduleRegistry.size(), 0u);

    ASSERT_TRUE(returnsWhileHeld([&] { component.start(); }));
    EXPECT_TRUE(fake::waitForCallCount("TavoKraOpen", opens + 1));
    EXPECT_EQ(stepUntilError(component), inUse);

    fake::release("TavoKraReadNonBlocking");
    component.stop();
    // The thread left behind closes the device by itself once its call
    // returns.
    EXPECT_TRUE(eventually([] { return fake::openSessions() == 0; }, deadline));
}

// A library call in progress for longer than the bound shows on the steps,
// in every phase of the session; the outputs keep their values.
TEST_F(Sessions, AStepShowsALibraryCallThatTakesTooLong) {
    for (const char* function : {"TavoKraGetIdentifier", "TavoKraSetCounterConfig", "TavoKraReadNonBlocking"}) {
        SCOPED_TRACE(function);
        fake::reset();
        const bool acquiring = std::strcmp(function, "TavoKraReadNonBlocking") == 0;
        if (!acquiring) fake::block(function);
        Component component(linkedModule, configuredBlock(true));
        component.start();
        if (acquiring) {
            ASSERT_TRUE(readsGoOn(component));
            ASSERT_TRUE(eventually([&] {
                if (fake::queuedBatches() == 0) fake::queueFrame(std::vector<float>(64, 2.5f));
                component.step();
                return component.sensor(0) == 100.0;
            }));
            fake::block(function);
        }
        ASSERT_TRUE(fake::waitUntilBlocked(function));
        const double before = component.sensor(0);
        EXPECT_EQ(stepUntilError(component), stoppedAnswering);
        EXPECT_EQ(component.sensor(0), before);
        // Sticky, also once the call returns.
        fake::release(function);
        component.step();
        EXPECT_EQ(component.errorText(), stoppedAnswering);
        component.stop();
    }
}

// A device that answers reads but delivers no frames for about a second is
// a capture error: sticky, with the last values kept.
TEST_F(Sessions, ADeviceThatDeliversNoFramesIsAnError) {
    Component component(linkedModule, configuredBlock(true));
    component.start();
    ASSERT_TRUE(eventually(
        [&] {
            // Queued again once read: the thread the start let go may have
            // taken it in its last read.
            if (fake::queuedBatches() == 0) fake::queueFrame(std::vector<float>(64, 2.5f));
            component.step();
            return component.sensor(0) == 100.0;
        },
        deadline));
    EXPECT_EQ(stepUntilError(component), noFrames);
    EXPECT_EQ(component.sensor(0), 100.0);
    fake::queueFrame(std::vector<float>(64, 5.0f));
    component.step();
    EXPECT_EQ(component.errorText(), noFrames);
    EXPECT_EQ(component.sensor(0), 100.0);
    component.stop();
    EXPECT_EQ(fake::openSessions(), 0);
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
