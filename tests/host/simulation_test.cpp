// CSimStart, CCalculateEx and CSimStop against the scripted device library.
#include "host/entry_points.h"
#include "host/module_config.h"
#include "host/module_registry.h"
#include "host/pin_values.h"
#include "hostsim/component.h"

#include "eventually.h"
#include "fake_tavokra.h"
#include "test_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using hostsim::Component;
using hostsim::EntryPoints;

std::vector<TavoKra::SensorFrame> framesValued(float first, int count) {
    std::vector<TavoKra::SensorFrame> frames(count);
    for (int i = 0; i < count; ++i) {
        for (float& sensor : frames[i].sensors) sensor = first + static_cast<float>(i);
    }
    return frames;
}

// The entry points as linked into this test, in place of a loaded module.
#define KRA64_LINKED_ENTRY_POINT(result, plain, name, bytes, parameters) &plain,
const EntryPoints linkedModule{KRA64_ENTRY_POINTS(KRA64_LINKED_ENTRY_POINT)};
#undef KRA64_LINKED_ENTRY_POINT

TavoKra::Capture* captureOf(Component& component) {
    const std::optional<RegistryEntry> entry =
        moduleRegistry.find(effectiveConfig(component.block().data()).instanceId);
    return entry ? entry->capture.get() : nullptr;
}

class Simulation : public ::testing::Test {
protected:
    void SetUp() override {
        initDefaultConfig();
        fake::reset();
    }
};

}  // namespace

TEST_F(Simulation, LifecycleStates) {
    Component component(linkedModule, configuredBlock(true));
    for (double& output : component.outputValues()) output = 42;

    // Idle: no entry.
    component.step();
    EXPECT_EQ(component.hasError(), 5.0);
    EXPECT_EQ(component.errorText(), "Module inconsistancy");
    EXPECT_EQ(component.errorTextSlot(), component.record().errorMessage);
    EXPECT_EQ(component.sensor(0), 42);

    // Running: the first step shows the empty store, without error.
    component.start();
    EXPECT_EQ(component.record().hasError, 0);
    component.step();
    EXPECT_EQ(component.hasError(), 0.0);
    EXPECT_TRUE(component.errorTextSlotSet());
    EXPECT_EQ(component.errorText(), "");
    for (int j = 0; j < 8; ++j) EXPECT_EQ(component.sensor(j), 0.0);

    // Idle again after the stop; the error state comes back on the next step.
    component.stop();
    // Every thread of the start closed what it opened.
    EXPECT_EQ(fake::callCount("TavoKraClose"), fake::callCount("TavoKraOpen"));
    component.step();
    EXPECT_EQ(component.hasError(), 5.0);
    EXPECT_EQ(component.errorText(), "Module inconsistancy");

    // A stop without entry changes nothing in the record.
    const hostsim::UserBlock before = component.block();
    component.stop();
    EXPECT_EQ(component.block().contents(), before.contents());

    // Failed is sticky until the next start, which runs again.
    component.start();
    component.step();
    EXPECT_EQ(component.hasError(), 0.0);
    component.stop();
}

TEST_F(Simulation, DiagonalSensorsTimes100) {
    Component component(linkedModule, configuredBlock(true));
    component.start();
    component.step();
    TavoKra::SensorFrame frame{};
    for (int k = 0; k < 64; ++k) frame.sensors[k] = 0.01f * static_cast<float>(k);
    captureOf(component)->appendFrames({frame});
    component.step();
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(component.sensor(j), static_cast<double>(frame.sensors[j * 9] * 100.0f)) << "sensor " << j;
    }
    component.stop();
}

TEST_F(Simulation, LiveFramesReachTheOutputs) {
    Component component(linkedModule, configuredBlock(true));
    component.start();
    std::vector<float> sensors(64);
    for (int k = 0; k < 64; ++k) sensors[k] = 2.5f * static_cast<float>(k);
    ASSERT_TRUE(eventually([&] {
        // Queued again once read: the thread the start let go may have
        // taken it in its last read.
        if (fake::queuedBatches() == 0) fake::queueFrame(sensors);
        component.step();
        return component.sensor(1) != 0.0;
    }));
    for (int j = 0; j < 8; ++j) EXPECT_EQ(component.sensor(j), (j * 9) * 100.0) << "sensor " << j;
    EXPECT_EQ(component.hasError(), 0.0);
    component.stop();
}

TEST_F(Simulation, InputConversions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double input;
        int32_t sensitivity;   // clamped sensitivity input
        int32_t averageCount;  // the count an "Average" input of this value gives
    };
    const Case cases[] = {
        {63.9, 63, 63}, {64, 63, 64}, {200, 63, 200}, {-0.5, 0, 1}, {-3, 0, 1},
        {nan, 0, 1},    {1e12, 0, 1}, {0, 0, 1},      {-7, 0, 1},   {12.9, 12, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Component component(linkedModule, configuredBlock(true));
        component.start();
        for (int j = 1; j < 9; ++j) component.inputValues()[j] = c.input;
        component.inputValues()[0] = c.input;
        component.step();
        for (int j = 0; j < 8; ++j) EXPECT_EQ(int32_t(component.record().appliedSensitivity[j]), c.sensitivity);

        // The count set by that step governs the next average: frames 0 .. 199
        // average to the mean of the newest count of them.
        captureOf(component)->appendFrames(framesValued(0, 200));
        component.step();
        const int32_t used = c.averageCount < 200 ? c.averageCount : 200;
        const float mean = (199.0f + static_cast<float>(200 - used)) / 2.0f;
        EXPECT_FLOAT_EQ(static_cast<float>(component.sensor(0)), mean * 100.0f);
        component.stop();
    }
    EXPECT_EQ(truncateToInt32(nan), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(truncateToInt32(-2147483648.0), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(truncateToInt32(2147483647.0), 2147483647);
    EXPECT_EQ(truncateToInt32(2147483648.0), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(truncateToInt32(-1e300), std::numeric_limits<int32_t>::min());
}

TEST_F(Simulation, SensitivitiesAreHandedOverWhenTheyChange) {
    // What the device receives other than the default 31: the thread the
    // start let go may still send defaults, so only these are counted.
    auto chosen = [] {
        std::vector<fake::Call> sent;
        for (const fake::Call& call : fake::callsTo("TavoKraSetColumnSensitivity")) {
            if (call.ints[2] != 31) sent.push_back(call);
        }
        return sent;
    };
    Component component(linkedModule, configuredBlock(true));
    component.start();
    for (int j = 0; j < 8; ++j) EXPECT_EQ(int32_t(component.record().appliedSensitivity[j]), -1);

    // The first step hands all eight over.
    for (int j = 0; j < 8; ++j) component.inputValues()[1 + j] = 10 + j;
    component.step();
    for (int j = 0; j < 8; ++j) EXPECT_EQ(int32_t(component.record().appliedSensitivity[j]), 10 + j);
    ASSERT_TRUE(eventually([&] { return chosen().size() >= 8; }));

    // Only a change is handed over; the thread then resends all eight.
    component.step();
    component.inputValues()[4] = 50;
    component.step();
    ASSERT_TRUE(eventually([&] { return chosen().size() >= 16; }));
    component.stop();
    const std::vector<fake::Call> sent = chosen();
    ASSERT_EQ(sent.size(), 16u);
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(sent[j].ints[1], j);
        EXPECT_EQ(sent[j].ints[2], 10 + j);
        EXPECT_EQ(sent[8 + j].ints[1], j);
        EXPECT_EQ(sent[8 + j].ints[2], j == 3 ? 50 : 10 + j);
    }
}

TEST_F(Simulation, CaptureErrorIsStickyAndOutputsKeepTheirValues) {
    Component component(linkedModule, configuredBlock(true));
    component.start();
    component.step();
    captureOf(component)->appendFrames(framesValued(0.5f, 1));
    component.step();
    ASSERT_EQ(component.sensor(0), 50.0);

    // Every read fails from now on: a failure scripted for the next read only
    // could be taken by the thread the start let go, which may still be
    // between its stop check and its read.
    fake::failAlways("TavoKraReadNonBlocking", 17, "The device was unplugged.");
    component.outputValues()[0] = 50.0;
    ASSERT_TRUE(eventually([&] {
        component.step();
        return component.hasError() == 5.0;
    }));
    EXPECT_EQ(component.errorText(), "The device was unplugged.");
    EXPECT_EQ(component.sensor(0), 50.0);
    // The failed thread closed its device before its error showed; the
    // constructor's thread, asked to stop by the start, closes in its time.
    EXPECT_TRUE(eventually([] { return fake::callCount("TavoKraClose") == fake::callCount("TavoKraOpen"); }));

    // Steps in the error state read nothing and touch no output but 8 and 9.
    captureOf(component)->appendFrames(framesValued(3, 1));
    component.inputValues()[1] = 7;
    component.step();
    EXPECT_EQ(component.sensor(0), 50.0);
    EXPECT_EQ(component.hasError(), 5.0);
    EXPECT_NE(int32_t(component.record().appliedSensitivity[0]), 7);
    component.stop();
    EXPECT_EQ(component.record().hasError, 1);
    EXPECT_EQ(component.errorText(), "The device was unplugged.");

    // Only a new start leaves the error state.
    fake::reset();
    component.start();
    component.step();
    EXPECT_EQ(component.hasError(), 0.0);
    EXPECT_TRUE(component.errorTextSlotSet());
    EXPECT_EQ(component.errorText(), "");
    component.stop();
}

TEST_F(Simulation, AFailedStartShowsItsOwnTextUntilTheNextStartOrStop) {
    const std::string missing = "/nonexistent/kra64/calibration.kracal3";
    struct Case {
        const char* what;
        hostsim::UserBlock block;
    };
    Case cases[] = {
        {"own record", configuredBlock(true, "", missing)},
        {"shared default record", placedBlock()},
    };
    setFieldText(defaultConfig.calibrationFile, missing);
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Component component(linkedModule, c.block);
        component.start();
        for (int step = 0; step < 3; ++step) {
            component.step();
            EXPECT_EQ(component.hasError(), 5.0);
            EXPECT_EQ(component.errorText(), "Can't open file : " + missing);
        }
        component.stop();
        component.step();
        EXPECT_EQ(component.errorText(), "Module inconsistancy");

        // The next start fails anew with its own text, and a good one runs.
        component.start();
        component.step();
        EXPECT_EQ(component.errorText(), "Can't open file : " + missing);
        setFieldText(effectiveConfig(component.block().data()).calibrationFile, "");
        component.start();
        component.step();
        EXPECT_EQ(component.hasError(), 0.0);
        EXPECT_EQ(component.errorText(), "");
        component.stop();
    }
    EXPECT_EQ(moduleRegistry.size(), 0u);
    EXPECT_EQ(fake::callCount("TavoKraClose"), fake::callCount("TavoKraOpen"));
}

TEST_F(Simulation, StepsGoOnWhileTheDeviceHangsInASetting) {
    Component component(linkedModule, configuredBlock(true));
    component.start();
    ASSERT_TRUE(fake::waitForCallCount("TavoKraReadNonBlocking", 1));
    fake::block("TavoKraSetColumnSensitivity");
    component.step();  // hands the sensitivities over
    ASSERT_TRUE(fake::waitUntilBlocked("TavoKraSetColumnSensitivity"));
    auto steps = std::async(std::launch::async, [&] {
        for (int i = 0; i < 10; ++i) {
            component.inputValues()[1 + i % 8] = i;
            component.step();
        }
        return component.hasError();
    });
    const bool returned = steps.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    fake::release("TavoKraSetColumnSensitivity");
    EXPECT_TRUE(returned);
    EXPECT_EQ(steps.get(), 0.0);
    component.stop();
}

TEST_F(Simulation, LongErrorTextsAreCutTo127Characters) {
    Component component(linkedModule, configuredBlock(true));
    component.start();
    component.step();
    const std::string text(300, 'e');
    fake::failAlways("TavoKraReadNonBlocking", 3, text);
    ASSERT_TRUE(eventually([&] {
        component.step();
        return component.hasError() == 5.0;
    }));
    EXPECT_EQ(component.errorText(), std::string(127, 'e'));
    for (int j = 0; j < 8; ++j) EXPECT_EQ(int32_t(component.record().appliedSensitivity[j]), 31);
    component.stop();
}

TEST_F(Simulation, NetworkAddressGetsThePort) {
    struct Case {
        const char* address;
        const char* host;       // what the library is asked to open
        const char* stepError;  // what the step shows
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", ""},
        {"", "", ""},
        {"10.0.0.1:80", nullptr, "Invalid format for NET device."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        fake::reset();
        Component component(linkedModule, configuredBlock(false, c.address));
        component.start();
        if (c.host != nullptr) {
            ASSERT_TRUE(fake::waitForCallCount("TavoKraReadNonBlocking", 1));
            const std::vector<fake::Call> opens = fake::callsTo("TavoKraOpenNetwork");
            ASSERT_FALSE(opens.empty());
            EXPECT_EQ(opens.back().text, c.host);
            EXPECT_EQ(opens.back().ints[0], 10001);
        }
        ASSERT_TRUE(eventually([&] {
            component.step();
            return component.errorText() == c.stepError;
        })) << component.errorText();
        component.stop();
    }
}

TEST_F(Simulation, SecondStartWithoutStopWindsDownTheFirstCapture) {
    auto readsOn = [](int32_t handle) {
        int reads = 0;
        for (const fake::Call& call : fake::callsTo("TavoKraReadNonBlocking")) reads += call.ints[0] == handle;
        return reads;
    };
    Component component(linkedModule, configuredBlock(true));
    fake::setOpenHandle(1);
    component.start();
    ASSERT_TRUE(eventually([&] { return readsOn(1) > 0; }));
    const int32_t firstId = int32_t(component.record().instanceId);

    fake::setOpenHandle(2);
    component.start();
    EXPECT_FALSE(moduleRegistry.find(firstId).has_value());
    EXPECT_EQ(moduleRegistry.size(), 1u);
    // The first start's capture has stopped: while the second one reads, it
    // reads no more.
    const int firstReads = readsOn(1);
    ASSERT_TRUE(eventually([&] { return readsOn(2) >= 3; }));
    EXPECT_EQ(readsOn(1), firstReads);
    component.stop();
    EXPECT_EQ(moduleRegistry.size(), 0u);
    EXPECT_EQ(fake::callCount("TavoKraClose"), fake::callCount("TavoKraOpen"));
}

TEST_F(Simulation, SavedIdEqualToALiveIdLeavesTheOtherComponentRunning) {
    Component running(linkedModule, configuredBlock(true));
    running.start();
    Component loaded(linkedModule, configuredBlock(true));
    loaded.record().instanceId = running.record().instanceId;  // as saved with a project
    loaded.start();
    EXPECT_EQ(moduleRegistry.size(), 2u);
    running.step();
    EXPECT_EQ(running.hasError(), 0.0);
    loaded.stop();
    running.stop();
    EXPECT_EQ(moduleRegistry.size(), 0u);
}

TEST_F(Simulation, UnconfiguredBlocksShareTheDefaultRecord) {
    Component first(linkedModule, placedBlock());
    Component second(linkedModule, placedBlock());
    first.start();
    second.start();
    // Both run on defaultConfig: the later start winds the earlier one down,
    // and both reach the entry of the one started last.
    EXPECT_EQ(moduleRegistry.size(), 1u);
    first.step();
    EXPECT_EQ(first.hasError(), 0.0);
    EXPECT_EQ(first.block().contents(), placedBlock().contents());
    second.stop();
    EXPECT_EQ(moduleRegistry.size(), 0u);
}
