// One CCalculateEx step on a running module whose store is full, by
// averaging count.
#include "host/entry_points.h"
#include "host/module_config.h"
#include "host/module_registry.h"

#include "fake_tavokra.h"
#include "host_block.h"

#include <benchmark/benchmark.h>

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

// One step at averaging count 8; calibrated with 64 curves of 32 points, or not.
void step(benchmark::State& state, const std::string& calibrationFile) {
    initDefaultConfig();
    fake::reset();
    HostBlock block = HostBlock::configured(true, "", calibrationFile);
    CSimStart(nullptr, nullptr, block.data());
    const std::optional<RegistryEntry> entry = moduleRegistry.find(block.record().instanceId);
    if (!entry || !entry->capture) {
        state.SkipWithError("the module did not start");
        return;
    }
    double inputs[9] = {static_cast<double>(state.range(0)), 31, 31, 31, 31, 31, 31, 31, 31};
    double outputs[10] = {};
    char* texts[10] = {};
    // The first step sets the averaging count; then the store fills up.
    CCalculateEx(inputs, outputs, block.data(), texts);
    entry->capture->appendFrames(fullStore());
    for (auto _ : state) {
        CCalculateEx(inputs, outputs, block.data(), texts);
        benchmark::DoNotOptimize(outputs);
    }
    if (outputs[8] != 0.0) state.SkipWithError(texts[9]);
    CSimStop(nullptr, nullptr, block.data());
}

void stepWithoutCalibration(benchmark::State& state) {
    step(state, "");
}

void stepWithCalibration(benchmark::State& state) {
    const std::string path = writeCalibrationFile();
    step(state, path);
    std::remove(path.c_str());
}

}  // namespace

BENCHMARK(stepWithoutCalibration)->Arg(1)->Arg(8)->Arg(64)->Arg(1024)->Unit(benchmark::kNanosecond);
BENCHMARK(stepWithCalibration)->Arg(8)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
