// Within one CCalculateEx: the outputs are written before the inputs are
// passed on, so a changed "Average" acts from the next step.
#include "host/entry_points.h"
#include "host/module_config.h"
#include "host/module_registry.h"
#include "hostsim/component.h"

#include "fake_tavokra.h"
#include "test_blocks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using hostsim::Component;
using hostsim::EntryPoints;

const EntryPoints linkedModule{&CNumInputsEx, &CNumOutputsEx, &GetInputName, &GetOutputName,
                               &CSimStart,    &CCalculateEx,  &CSimStop,     &CConfigure};

// Frames whose sensors all read first, first + 1, ...
std::vector<TavoKra::SensorFrame> framesValued(int first, int count) {
    std::vector<TavoKra::SensorFrame> frames(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        for (float& sensor : frames[static_cast<std::size_t>(i)].sensors) sensor = static_cast<float>(first + i);
    }
    return frames;
}

}  // namespace

TEST(StepOrder, ANewAverageCountActsFromTheNextStep) {
    initDefaultConfig();
    fake::reset();
    Component component(linkedModule, configuredBlock(true));
    component.start();
    TavoKra::Capture& capture = *moduleRegistry.find(component.record().instanceId)->capture;

    struct Step {
        int firstFrame;  // frames appended before the step: firstFrame ...
        int frames;      // ... this many
        double average;  // "Average" during the step
        double sensor0;  // "Sensor 0" the step shows
    };
    const Step steps[] = {
        {0, 0, 4, 0.0},      // empty store; count 4 from here on
        {1, 8, 2, 650.0},    // mean of 5 .. 8 (count 4); count 2 from here on
        {0, 0, 2, 750.0},    // mean of 7, 8
        {9, 2, 8, 950.0},    // mean of 9, 10 (count 2); count 8 from here on
        {0, 0, 8, 950.0},    // 9 and 10 are all the store still holds
        {11, 1, 1, 1000.0},  // mean of 9 .. 11 (count 8); count 1 from here on
        {0, 0, 1, 1100.0},   // 11 alone
    };
    int number = 1;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(number++));
        if (s.frames > 0) capture.appendFrames(framesValued(s.firstFrame, s.frames));
        component.setAverage(s.average);
        component.step();
        ASSERT_EQ(component.hasError(), 0.0) << component.errorText();
        EXPECT_EQ(component.sensor(0), s.sensor0);
        EXPECT_EQ(component.sensor(7), s.sensor0);
    }
    component.stop();
}
