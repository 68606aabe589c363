// A calibrated component against the scripted device library: what reaches
// the device at start, and what the pins show, written out value by value.
#include "host/entry_points.h"
#include "host/module_config.h"
#include "host/module_registry.h"
#include "hostsim/component.h"

#include "child_process.h"
#include "eventually.h"
#include "fake_tavokra.h"
#include "open_files.h"
#include "test_blocks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using hostsim::Component;
using hostsim::EntryPoints;

const EntryPoints linkedModule{&CNumInputsEx, &CNumOutputsEx, &GetInputName, &GetOutputName,
                               &CSimStart,    &CCalculateEx,  &CSimStop,     &CConfigure};

// Column c has sensitivity 10 * c, 64 and 70 beyond what the inputs allow
// included. Three curves: (column 2, row 2) through (0, 0) and (4, 40),
// (column 5, row 5) a single point (2, 4), and (column 2, row 5), which no
// pin shows, through (0, 0) and (1, 1000).
const char* const calibrationText = R"(<calibration unit="N" enableMode="0"><customSelected/><columns>
<column sensitivity="0"/>
<column sensitivity="10"/>
<column sensitivity="20"><row/><row/><row><point x="0" y="0"/><point x="4" y="40"/></row>
  <row/><row/><row><point x="0" y="0"/><point x="1" y="1000"/></row></column>
<column sensitivity="30"/>
<column sensitivity="40"/>
<column sensitivity="50"><row/><row/><row/><row/><row/><row><point x="2" y="4"/></row></column>
<column sensitivity="64"/>
<column sensitivity="70"/>
</columns></calibration>)";

class CalibratedStart : public ::testing::Test {
protected:
    void SetUp() override {
        initDefaultConfig();
        fake::reset();
        std::ofstream(file) << calibrationText;
    }
    void TearDown() override { std::remove(file.c_str()); }

    const std::string file = temporaryPath("columns.kracal3");
};

// The sensitivities the running capture thread sent on its first pass,
// before its first read. CSimStart runs two threads one after the other: the
// one the Capture's constructor launches, which may get as far as sending the
// defaults and reading before the start stops it, and the one the start
// leaves running. Every thread begins by enumerating, so the running one's
// calls follow the last enumeration; it is known to be the running one once
// it has read ten times (a hundred milliseconds of polling, far longer than
// the start takes to stop the first).
std::vector<std::vector<int32_t>> sensitivitiesBeforeTheFirstRead() {
    const std::vector<fake::Call> all = fake::calls();
    std::size_t begin = all.size();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].function == "TavoKraBeginEnumerate") begin = i;
    }
    std::vector<std::vector<int32_t>> sent;
    int reads = 0;
    for (std::size_t i = begin; i < all.size(); ++i) {
        if (all[i].function == "TavoKraSetColumnSensitivity" && reads == 0) sent.push_back(all[i].ints);
        if (all[i].function == "TavoKraReadNonBlocking" && ++reads == 10) return sent;
    }
    return {};
}

}  // namespace

TEST_F(CalibratedStart, EachColumnGetsItsOwnSensitivityFromTheFile) {
    Component component(linkedModule, configuredBlock(true, "", file));
    ASSERT_EQ(component.inputCount(), 1);
    component.start();
    ASSERT_EQ(component.record().hasError, 0) << component.record().errorMessage;

    // The running thread sends them on its first pass, before its first read.
    ASSERT_TRUE(eventually([] { return !sensitivitiesBeforeTheFirstRead().empty(); }));
    const std::vector<std::vector<int32_t>> sent = sensitivitiesBeforeTheFirstRead();
    const std::vector<std::vector<int32_t>> expected = {{1, 0, 0},  {1, 1, 10}, {1, 2, 20}, {1, 3, 30},
                                                        {1, 4, 40}, {1, 5, 50}, {1, 6, 64}, {1, 7, 70}};
    EXPECT_EQ(sent, expected);

    // Steps read no sensitivity input.
    component.step();
    EXPECT_EQ(component.hasError(), 0.0) << component.errorText();
    for (int j = 0; j < 8; ++j) EXPECT_EQ(int32_t(component.record().appliedSensitivity[j]), -1);
    component.stop();
}

TEST_F(CalibratedStart, PinsShowCurvesWithoutTheFactorAndTheRestTimes100) {
    Component component(linkedModule, configuredBlock(true, "", file));
    component.setAverage(1);
    component.start();
    component.step();
    ASSERT_EQ(component.hasError(), 0.0) << component.errorText();

    TavoKra::SensorFrame frame{};
    const float diagonal[8] = {0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f};
    for (int j = 0; j < 8; ++j) frame.sensors[j * 8 + j] = diagonal[j];
    frame.sensors[5 * 8 + 2] = 0.5f;  // row 5, column 2: calibrated, on no pin
    moduleRegistry.find(component.record().instanceId)->capture->appendFrames({frame});
    component.step();

    // Sensor 2: 0.75 on the line through (0, 0) and (4, 40); Sensor 5: 1.5 on
    // the line through the origin and (2, 4).
    const double expected[8] = {25.0, 50.0, 7.5, 100.0, 125.0, 3.0, 175.0, 200.0};
    for (int j = 0; j < 8; ++j) EXPECT_EQ(component.sensor(j), expected[j]) << "Sensor " << j;
    EXPECT_EQ(component.hasError(), 0.0);
    component.stop();
}

// A file that opens but cannot be read fails the start like a missing one,
// opens no device, and gives its descriptor back.
TEST_F(CalibratedStart, AFileThatOpensButCannotBeReadFailsTheStartAndIsClosed) {
    const std::string path = "/proc/self/mem";  // a regular file whose reads fail with EIO
    Component component(linkedModule, configuredBlock(true, "", path));
    const std::size_t openBefore = openFileCount();
    component.start();
    EXPECT_EQ(openFileCount(), openBefore);
    EXPECT_EQ(component.record().hasError, 1);
    const std::string text = component.record().errorMessage;
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_EQ(fake::callCount("TavoKraBeginEnumerate"), 0);
    // Steps show the start's own text.
    component.step();
    EXPECT_EQ(component.hasError(), 5.0);
    EXPECT_EQ(component.errorText(), text);
    component.stop();
}
