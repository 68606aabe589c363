// One CCalculateEx step on a running module, by averaging count: with no
// new frame since the last step, with one new frame, and right after the
// store has filled up to its bound; and the floor a step with a new frame
// is measured against.
#include "host/entry_points.h"
#include "host/module_config.h"
#include "host/module_registry.h"

#include "capture/frame_store.h"

#include "fake_tavokra.h"
#include "test_blocks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// The averaging counts measured: from the smallest to the largest.
void averageCounts(benchmark::internal::Benchmark* bench) {
    for (int64_t count : {1, 8, 64, 1024, 4096, 65536}) bench->Arg(count);
}

std::vector<TavoKra::SensorFrame> fullStore(std::size_t count = TavoKra::Capture::maxStoredFrames) {
    std::vector<TavoKra::SensorFrame> frames(count);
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

// How often the scripted device answers a read, each time with one frame: a
// device that never delivers one is an error after a second, and the store
// is the benchmark's to fill, so the capture thread adds only one frame in
// this long.
constexpr std::chrono::milliseconds readAnswerTime(500);

// A started module on the scripted device, its "Average" input the
// benchmark's argument. The first step has set the averaging count.
class RunningModule {
public:
    RunningModule(benchmark::State& state, const std::string& calibrationFile)
        : state(state), block(configuredBlock(true, "", calibrationFile)) {
        initDefaultConfig();
        fake::reset();
        fake::delay("TavoKraReadNonBlocking", readAnswerTime);
        // Enough for an hour.
        for (int i = 0; i < 7200; ++i) fake::queueFrame(std::vector<float>(64, 1.0f));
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
        // Ends the read in progress at once.
        fake::reset();
        CSimStop(nullptr, nullptr, block.data());
    }

    bool started() const { return entry && entry->capture; }
    // After the timed steps: a step that showed an error ends the benchmark
    // with its text, instead of timing steps that did nothing.
    bool failed() {
        if (outputs[8] == 0.0) return false;
        error = texts[9] != nullptr ? texts[9] : "the step showed an error without a text";
        state.SkipWithError(error.c_str());
        return true;
    }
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
    std::string error;
};

// The frames a store of the benchmark's averaging count starts with.
std::vector<TavoKra::SensorFrame> storeFor(const benchmark::State& state) {
    return fullStore(
        std::max<std::size_t>(static_cast<std::size_t>(state.range(0)), TavoKra::Capture::maxStoredFrames));
}

// A host that steps faster than frames come: most steps find no new frame
// and average the same frames as the step before.
void stepSteadyState(benchmark::State& state, const std::string& calibrationFile) {
    RunningModule module(state, calibrationFile);
    if (!module.started()) return;
    module.capture().appendFrames(storeFor(state));
    module.step();  // trims the store to the averaging count
    for (auto _ : state) module.step();
    module.failed();
}

// A step after one new frame: the capture thread's append of a batch of one
// frame, then the step.
void stepWithNewFrame(benchmark::State& state, const std::string& calibrationFile) {
    RunningModule module(state, calibrationFile);
    if (!module.started()) return;
    module.capture().appendFrames(storeFor(state));
    module.step();
    std::vector<TavoKra::SensorFrame> batch = fullStore(1);
    // The first new frame grows a full ring once (at 65,536 frames, a copy
    // of 19 MB): not part of a step.
    module.capture().appendFrames(batch);
    module.step();
    for (auto _ : state) {
        ++batch[0].counter;
        module.capture().appendFrames(batch);
        module.step();
    }
    module.failed();
}

void stepWithNewFrameWithoutCalibration(benchmark::State& state) {
    stepWithNewFrame(state, "");
}

void stepWithNewFrameWithCalibration(benchmark::State& state) {
    const std::string path = writeCalibrationFile();
    stepWithNewFrame(state, path);
    std::remove(path.c_str());
}

// The floor of a step with a new frame: the bench's own plain mean of the
// newest n frames, added in single precision from the newest to the oldest
// and divided by n, after copying the new frame into a ring of n frames.
class PlainMeanRing {
public:
    explicit PlainMeanRing(std::size_t n) : ring(fullStore(n)), newest(n - 1) {}
    void append(const TavoKra::SensorFrame& frame) {
        newest = newest + 1 == ring.size() ? 0 : newest + 1;
        ring[newest] = frame;
    }
    TavoKra::SensorFrame mean() const {
        const std::size_t n = ring.size();
        TavoKra::SensorFrame mean{};
        mean.digitalPort = ring[newest].digitalPort;
        mean.counter = ring[newest].counter;
        for (std::size_t i = newest + 1; i-- > 0;) add(mean, ring[i]);
        for (std::size_t i = n; i-- > newest + 1;) add(mean, ring[i]);
        const float count = static_cast<float>(n);
        for (float& value : mean.sensors) value /= count;
        for (float& value : mean.analogInputs) value /= count;
        return mean;
    }

private:
    static void add(TavoKra::SensorFrame& sum, const TavoKra::SensorFrame& frame) {
        for (int k = 0; k < TavoKra::sensorCount; ++k) sum.sensors[k] += frame.sensors[k];
        for (int k = 0; k < TavoKra::analogInputCount; ++k) sum.analogInputs[k] += frame.analogInputs[k];
    }

    std::vector<TavoKra::SensorFrame> ring;
    std::size_t newest;
};

void floorNewFrameAndMean(benchmark::State& state) {
    PlainMeanRing ring(static_cast<std::size_t>(state.range(0)));
    TavoKra::SensorFrame incoming = fullStore(1)[0];
    for (auto _ : state) {
        ++incoming.counter;
        ring.append(incoming);
        TavoKra::SensorFrame mean = ring.mean();
        benchmark::DoNotOptimize(mean);
        benchmark::ClobberMemory();
    }
}

// The same floor with the locks any step beside a capture thread takes,
// uncontended: the thread appends under the store's lock; the step holds
// the record's lock (another host thread may use the same record) and takes
// the store's for the mean.
void floorLockedNewFrameAndMean(benchmark::State& state) {
    PlainMeanRing ring(static_cast<std::size_t>(state.range(0)));
    TavoKra::SensorFrame incoming = fullStore(1)[0];
    std::mutex storeMutex;
    std::mutex recordsMutex;
    for (auto _ : state) {
        ++incoming.counter;
        {
            std::lock_guard<std::mutex> store(storeMutex);
            ring.append(incoming);
        }
        std::lock_guard<std::mutex> record(recordsMutex);
        std::lock_guard<std::mutex> store(storeMutex);
        TavoKra::SensorFrame mean = ring.mean();
        benchmark::DoNotOptimize(mean);
        benchmark::ClobberMemory();
    }
}

// The frame store's part of a step with a new frame, measured against the
// same floor: the append of a batch of one frame, the trim to the averaging
// count and the mean, as the Capture makes them under its lock.
void storeNewFrameAndMean(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    TavoKra::FrameStore store;
    store.append(fullStore(n));
    std::vector<TavoKra::SensorFrame> batch = fullStore(1);
    store.append(batch);  // the ring's one growth
    store.keepNewest(n);
    for (auto _ : state) {
        ++batch[0].counter;
        store.append(batch);
        store.keepNewest(n);
        const TavoKra::SensorFrame& mean = store.average();
        benchmark::DoNotOptimize(&mean);
        benchmark::ClobberMemory();
    }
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
    module.failed();
}

}  // namespace

BENCHMARK(stepSteadyStateWithoutCalibration)->Apply(averageCounts)->Unit(benchmark::kNanosecond);
BENCHMARK(stepSteadyStateWithCalibration)->Arg(8)->Unit(benchmark::kNanosecond);
BENCHMARK(stepWithNewFrameWithoutCalibration)->Apply(averageCounts)->Unit(benchmark::kNanosecond);
BENCHMARK(stepWithNewFrameWithCalibration)->Arg(8)->Unit(benchmark::kNanosecond);
BENCHMARK(floorNewFrameAndMean)->Apply(averageCounts)->Unit(benchmark::kNanosecond);
BENCHMARK(floorLockedNewFrameAndMean)->Arg(1)->Arg(8)->Unit(benchmark::kNanosecond);
BENCHMARK(storeNewFrameAndMean)->Apply(averageCounts)->Unit(benchmark::kNanosecond);
// A fixed count of steps: each refill takes far longer than the step it is
// for, so running until the steps alone add up to the usual time would take
// minutes.
BENCHMARK(stepAfterFullStore)
    ->Arg(1)
    ->Arg(8)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
