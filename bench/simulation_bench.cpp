// One CCalculateEx step on a running module, by averaging count: in the
// steady state, and right after the store has filled up to its bound.
#include "host/entry_points.h"
#include "host/module_config.h"
#include "host/module_registry.h"

#include "fake_tavokra.h"
#include "test_blocks.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

std::vector<TavoKra::SensorFrame> fullStore() {
    std::vector<TavoKra::SensorFrame> frames(TavoKra::Capture::maxStoredFrames);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        for (int k = 0; k < 64; ++k) frames[i].sensors[k] = static_cast<float>((i + k) % 97) * 0.25f;
        frames[i].counter = i;
    }
    return frames;
}

// 64 curves of 32 points each.
std::string writeCalibrationFile() {
    const std::string path = "simulation_bench_64x32.kracal3";
    std::ofstream file(path);
    file << "<calibration unit=\"N\" enableMode=\"0\"><customSelected/><columns>";
    for (int column = 0; column < 8; ++column) {
        file << "<column sensitivity=\"31\">";
        for (int row = 0; row < 8; ++row) {
            file << "<row>";
            for (int point = 0; point < 32; ++point) {
                file << "<point x=\"" << point * 0.5 << "\" y=\"" << point * 12.5 + row << "\"/>";
            }
            file << "</row>";
        }
        file << "</column>";
    }
    file << "</columns></calibration>";
    return path;
}

// A started module on the scripted device (which delivers no frames, so the
// benchmark alone fills the store), its "Average" input the benchmark's
// argument. The first step has set the averaging count.
class RunningModule {
public:
    RunningModule(benchmark::State& state, const std::string& calibrationFile)
        : state(state), block(configuredBlock(true, "", calibrationFile)) {
        initDefaultConfig();
        fake::reset();
        CSimStart(nullptr, nullptr, block.data());
        entry = moduleRegistry.find(block.record().instanceId);
        if (!entry || !entry->capture) {
            state.SkipWithError("the module did not start");
            return;
        }
        inputs[0] = static_cast<double>(state.range(0));
        step();
    }
    ~RunningModule() {
        if (!started()) return;
        if (outputs[8] != 0.0) state.SkipWithError(texts[9]);
        CSimStop(nullptr, nullptr, block.data());
    }

    bool started() const { return entry && entry->capture; }
    TavoKra::Capture& capture() { return *entry->capture; }
    void step() {
        CCalculateEx(inputs, outputs, block.data(), texts);
        benchmark::DoNotOptimize(outputs);
    }

private:
    benchmark::State& state;
    hostsim::UserBlock block;
    std::optional<RegistryEntry> entry;
    double inputs[9] = {8, 31, 31, 31, 31, 31, 31, 31, 31};
    double outputs[10] = {};
    char* texts[10] = {};
};

// The steady state of a host that steps at least as often as frames come:
// each step averages the count's newest frames and has nothing to trim.
void stepSteadyState(benchmark::State& state, const std::string& calibrationFile) {
    RunningModule module(state, calibrationFile);
    if (!module.started()) return;
    module.capture().appendFrames(fullStore());
    module.step();  // trims the store to the averaging count
    for (auto _ : state) module.step();
}

void stepSteadyStateWithoutCalibration(benchmark::State& state) {
    stepSteadyState(state, "");
}

void stepSteadyStateWithCalibration(benchmark::State& state) {
    const std::string path = writeCalibrationFile();
    stepSteadyState(state, path);
    std::remove(path.c_str());
}

// The first step after the store filled up to its bound (a host that paused
// while the device went on): it trims the store down to the averaging count.
// Each step gets a full store; refilling it is not timed.
void stepAfterFullStore(benchmark::State& state) {
    RunningModule module(state, "");
    if (!module.started()) return;
    const std::vector<TavoKra::SensorFrame> frames = fullStore();
    for (auto _ : state) {
        module.capture().appendFrames(frames);
        const auto begin = std::chrono::steady_clock::now();
        module.step();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
}

}  // namespace

BENCHMARK(stepSteadyStateWithoutCalibration)->Arg(1)->Arg(8)->Arg(64)->Arg(1024)->Unit(benchmark::kNanosecond);
BENCHMARK(stepSteadyStateWithCalibration)->Arg(8)->Unit(benchmark::kNanosecond);
BENCHMARK(stepAfterFullStore)->Arg(1)->Arg(8)->Arg(64)->Arg(1024)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
