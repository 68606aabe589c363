// The calibration walkthrough end to end, without hardware: a seeded
// simulated array under known loads (kra64-netsim --load), recorded with
// kra64-scope, fitted with kra64-cal fit, and the file run by the module
// through its entry points against the same array under loads at and
// between the fitted ones.
#include "child_process.h"
#include "eventually.h"
#include "netsim_process.h"
#include "tool_run.h"

#include "hostsim/component.h"
#include "hostsim/component_setup.h"
#include "hostsim/module_library.h"
#include "simulator/frame_pattern.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace hostsim;

constexpr uint64_t seed = 7;
constexpr int sensitivity = 31;  // the device's default: what the recordings are made at
const std::vector<double> fittedLoads = {0, 25, 50, 75, 100};
constexpr auto stepInterval = 20ms;
constexpr auto limit = 60s;

const EntryPoints& module() {
    static const ModuleLibrary* library = new ModuleLibrary(KRA64_MODULE_PATH);
    return library->entryPoints();
}

std::string loadText(double load) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", load);
    return text;
}

// The device value of a sensor of the simulated array, without noise.
float noiseless(int sensor, double load) {
    return TavoKraSim::loadedSensorValue(TavoKraSim::sensorResponse(seed, sensor), load, sensitivity);
}

// How far from `load` a pin may read: a reading off by the noise's bound
// (every frame's noise lies within it, so every average does; the fitted
// points too), carried through the local slope, twice, plus what the
// straight lines between the fitted loads make of the curved response.
double tolerance(int sensor, double load) {
    const double slope = (noiseless(sensor, load + 0.5) - noiseless(sensor, load - 0.5)) / 1.0;
    const double noise = 2.0 * TavoKraSim::noiseAmplitude / slope;
    // The load the fitted line reads at the noiseless value.
    std::size_t i = 1;
    while (i + 1 < fittedLoads.size() && fittedLoads[i] < load) ++i;
    const double a = noiseless(sensor, fittedLoads[i - 1]);
    const double b = noiseless(sensor, fittedLoads[i]);
    const double onTheLine =
        fittedLoads[i - 1] + (fittedLoads[i] - fittedLoads[i - 1]) * (noiseless(sensor, load) - a) / (b - a);
    return noise + std::fabs(onTheLine - load) + 1e-3;
}

constexpr int framesPerRecording = 75;

// The rows of a recording written so far, its header not counted.
int rowsIn(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    int lines = 0;
    for (std::string line; std::getline(file, line);) ++lines;
    return lines > 0 ? lines - 1 : 0;
}

class Folder {
public:
    Folder() : path(temporaryPath("walkthrough")) { std::filesystem::create_directories(path); }
    ~Folder() { std::filesystem::remove_all(path); }
    const std::string path;
};

std::unique_ptr<NetsimProcess> arrayUnder(double load) {
    return NetsimProcess::servingFreeAddresses(1, {"--seed", std::to_string(seed), "--load", loadText(load)});
}

TEST(CalibrationWalkthrough, TheFittedFileShowsTheAppliedLoadsOnThePins) {
    const Folder folder;

    // Record each load as the walkthrough does.
    std::string loads = "recording,load\n";
    for (const double load : fittedLoads) {
        const auto array = arrayUnder(load);
        const std::string name = "load-" + loadText(load) + ".csv";
        const std::string recording = folder.path + "/" + name;
        ChildProcess scope({KRA64_SCOPE_PATH, "net:" + array->addresses()[0], "--record", recording}, {},
                           folder.path + "/scope.out");
        // A second and a half of frames, however long the device took to
        // open; then stopped as Ctrl-C stops it.
        const bool recorded = eventually([&] { return rowsIn(recording) >= framesPerRecording; }, limit);
        scope.signal(SIGINT);
        ASSERT_TRUE(recorded) << scope.output();
        const std::optional<int> status = scope.waitFor(limit);
        ASSERT_TRUE(status.has_value()) << "kra64-scope does not end";
        ASSERT_EQ(*status, 0) << scope.output();
        loads += name + "," + loadText(load) + "\n";
        EXPECT_EQ(array->stop(), 0);
    }
    std::ofstream(folder.path + "/loads.csv") << loads;

    const std::string file = folder.path + "/array.kracal3";
    const ToolRun fit = runTool({"fit", folder.path + "/loads.csv", "-o", file}, folder.path);
    ASSERT_EQ(fit.status, 0) << fit.err;
    EXPECT_NE(fit.out.find("64 curves, 320 points written"), std::string::npos) << fit.out;

    // The fitted loads and loads between them, on the pins.
    for (const double load : {10.0, 25.0, 37.5, 60.0, 75.0, 90.0}) {
        SCOPED_TRACE("load " + loadText(load));
        const auto array = arrayUnder(load);
        UserBlock block;
        ComponentSetup::parse("net:" + array->addresses()[0] + ",cal=" + file).applyTo(block);
        Component pins(module(), std::move(block));
        pins.setAverage(16);
        pins.start();
        // Before the first frame the pins show the curves at a reading of 0:
        // about 0 N.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            pins.step();
            ASSERT_EQ(pins.hasError(), 0.0) << pins.errorText();
            if (pins.sensor(0) > load / 2.0) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no frames reach the pins";
            std::this_thread::sleep_for(stepInterval);
        }
        // Every average of frames from here on holds only loaded frames.
        for (int step = 0; step < 25; ++step) {
            for (int j = 0; j < 8; ++j) {
                const int sensor = j * 8 + j;
                EXPECT_NEAR(pins.sensor(j), load, tolerance(sensor, load)) << "Sensor " << j << ", step " << step;
            }
            std::this_thread::sleep_for(stepInterval);
            pins.step();
        }
        ASSERT_EQ(pins.hasError(), 0.0) << pins.errorText();
        pins.stop();
        EXPECT_EQ(array->stop(), 0);
    }
}

}  // namespace
