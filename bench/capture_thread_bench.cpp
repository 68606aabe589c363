// The capture thread against an instant device (the scripted device
// library): how long a stop takes once the thread polls, how long a start
// and stop take together, and how many reads a second the poll makes.
// Targets: start and stop within 0.5 ms; 100 reads a second.
#include "capture/capture.h"

#include "fake_tavokra.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using TavoKra::Capture;

// A stop while the thread waits for its next poll.
void BM_StopWhilePolling(benchmark::State& state) {
    for (auto _ : state) {
        fake::reset();
        Capture capture("usb", "");
        fake::waitForCallCount("TavoKraReadNonBlocking", 2);
        const auto begin = Clock::now();
        capture.stop();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    }
}
BENCHMARK(BM_StopWhilePolling)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// Start and stop; with the argument 1 the start is the constructor's and a
// second one, as CSimStart makes it.
void BM_StartAndStop(benchmark::State& state) {
    for (auto _ : state) {
        fake::reset();
        const auto begin = Clock::now();
        Capture capture("usb", "");
        if (state.range(0) == 1) capture.start();
        capture.stop();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    }
}
BENCHMARK(BM_StartAndStop)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// Reads a second over 3 s of polling.
void BM_ReadRate(benchmark::State& state) {
    for (auto _ : state) {
        fake::reset();
        Capture capture("usb", "");
        fake::waitForCallCount("TavoKraReadNonBlocking", 1);
        const int before = fake::callCount("TavoKraReadNonBlocking");
        const auto begin = Clock::now();
        // Frames keep coming, as from a device that acquires.
        while (Clock::now() < begin + std::chrono::seconds(3)) {
            if (fake::queuedBatches() == 0) fake::queueFrame(std::vector<float>(64, 1.0f));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const int reads = fake::callCount("TavoKraReadNonBlocking") - before;
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        capture.stop();
        state.counters["reads_per_second"] = reads / seconds;
    }
}
BENCHMARK(BM_ReadRate)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
