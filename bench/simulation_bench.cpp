// One CCalculateEx step on a running module whose store is full, by
// averaging count.
#include "host/entry_points.h"
#include "host/module_config.h"
#include "host/module_registry.h"

#include "fake_tavokra.h"
#include "host_fixture.h"

#include <benchmark/benchmark.h>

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

void stepWithoutCalibration(benchmark::State& state) {
    initDefaultConfig();
    fake::reset();
    HostBlock block = HostBlock::configured(true);
    CSimStart(nullptr, nullptr, block.data());
    RegistryEntry* entry = moduleRegistry.find(block.record().instanceId);
    if (entry == nullptr) {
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

}  // namespace

BENCHMARK(stepWithoutCalibration)->Arg(1)->Arg(8)->Arg(64)->Arg(1024)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
