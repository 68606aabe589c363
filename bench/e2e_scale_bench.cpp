// 32 components at once, each on its own simulated Ethernet device served by
// one kra64-netsim (127.0.3.1 to 127.0.3.32, port 10001), the host stepping
// at 50 Hz: whether every step comes on time and brings fresh readings, the
// CPU of the host process and of the simulator, and resident memory sampled
// every second (it must stay flat). KRA64_BENCH_SECONDS sets the measured
// time (default 20 s, at least 10 s).
#include "e2e_measure.h"
#include "netsim_process.h"

#include "hostsim/component.h"
#include "hostsim/component_setup.h"
#include "hostsim/module_library.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace hostsim;

using Clock = std::chrono::steady_clock;

// Each component gets its own address, all served by a single simulator process.
constexpr std::size_t componentCount = 32;
// At 50 Hz one step period is 20 ms.
constexpr double stepRate = 50.0;

double measuredSeconds() {
    const char* text = std::getenv("KRA64_BENCH_SECONDS");
    // Unset gives 20 s; a value that is not a number reads as 0 and is raised to 10 s.
    const double seconds = text != nullptr ? std::atof(text) : 20.0;
    return std::max(10.0, seconds);
}

const EntryPoints& module() {
    // Never unloaded: a memory checker at exit still finds the module's code.
    static const ModuleLibrary* library = new ModuleLibrary(KRA64_MODULE_PATH);
    return library->entryPoints();
}

// Only the first pins::sensorOutputs output values; a change in these between steps counts as
// fresh readings.
std::vector<double> sensorsOf(const Component& c) {
    return std::vector<double>(c.outputValues().begin(), c.outputValues().begin() + pins::sensorOutputs);
}

void BM_ThirtyTwoNetworkComponents(benchmark::State& state) {
    std::vector<std::string> addresses;
    for (std::size_t i = 1; i <= componentCount; ++i) addresses.push_back("127.0.3." + std::to_string(i));
    const double seconds = measuredSeconds();
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / stepRate));

    for (auto _ : state) {
        // The simulator is started before the components so they have a peer to connect to.
        const auto netsim = NetsimProcess::serving(addresses);
        std::vector<UserBlock> blocks(componentCount);
        std::vector<Component> components;
        components.reserve(componentCount);
        for (std::size_t i = 0; i < componentCount; ++i) {
            ComponentSetup::parse("net:" + addresses[i]).applyTo(blocks[i]);
            components.emplace_back(module(), std::move(blocks[i]));
            components.back().setAverage(8);
            for (int j = 0; j < 8; ++j) components.back().setSensitivity(j, 31);
        }
        for (Component& c : components) c.start();

        // Two seconds to connect and settle before measuring.
        Clock::time_point due = Clock::now();
        // Deadlines advance by whole periods from the first one, so a late step does not push the
        // later ones back; 2 s is 100 steps.
        for (const Clock::time_point end = due + std::chrono::seconds(2); due < end; due += period) {
            std::this_thread::sleep_until(due);
            for (Component& c : components) c.step();
        }

        // Each list starts empty, so the first measured step counts as fresh for every component.
        std::vector<std::vector<double>> previous(componentCount);
        std::vector<uint64_t> freshSteps(componentCount, 0);
        uint64_t steps = 0;
        uint64_t lateSteps = 0;
        uint64_t errorSteps = 0;
        std::string firstError;
        double longestStep = 0.0;
        std::vector<long> resident;
        // Set to now so the first measured step takes the first memory sample.
        Clock::time_point nextSample = Clock::now();

        const double processBefore = e2e::processCpuSeconds();
        const double netsimBefore = e2e::otherProcessCpuSeconds(netsim->pid());
        const Clock::time_point begin = Clock::now();
        const Clock::time_point end =
            begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        // With 20 s and 20 ms this is 1000 deadlines; after a slow step sleep_until returns at
        // once until the loop catches up.
        for (due = begin; due < end; due += period) {
            std::this_thread::sleep_until(due);
            const Clock::time_point stepBegin = Clock::now();
            // A step that starts more than one period after its time.
            if (stepBegin - due > period) ++lateSteps;
            for (std::size_t i = 0; i < componentCount; ++i) {
                components[i].step();
                if (components[i].hasError() != 0.0) {
                    // Counted per component and step, so one component failing for 10 steps adds
                    // 10.
                    ++errorSteps;
                    if (firstError.empty()) firstError = addresses[i] + ": " + components[i].errorText();
                }
                std::vector<double> now = sensorsOf(components[i]);
                if (now != previous[i]) ++freshSteps[i];
                previous[i] = std::move(now);
            }
            ++steps;
            longestStep = std::max(longestStep, std::chrono::duration<double>(Clock::now() - stepBegin).count());
            // Judged by the step's start, so about one sample a second, about 20 in 20 s.
            if (stepBegin >= nextSample) {
                resident.push_back(e2e::residentKiB());
                nextSample += std::chrono::seconds(1);
            }
        }
        // The last deadline is one period before `end`; waiting makes the wall time cover the
        // whole measured span.
        std::this_thread::sleep_until(end);
        const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
        const double processCpu = e2e::processCpuSeconds() - processBefore;
        // The simulator's time comes in clock ticks, so it is coarser than the host's.
        const double netsimCpu = e2e::otherProcessCpuSeconds(netsim->pid()) - netsimBefore;

        for (Component& c : components) c.stop();
        netsim->stop();

        // The component with the fewest fresh steps, e.g. 950 of 1000 steps gives 95 % below.
        const double leastFresh = static_cast<double>(*std::min_element(freshSteps.begin(), freshSteps.end()));
        // Memory after the first measured second against the end of the run.
        const long settled = resident.size() > 1 ? resident[1] : resident.front();
        state.SetIterationTime(wall);
        state.counters["components"] = static_cast<double>(componentCount);
        state.counters["steps_per_s"] = static_cast<double>(steps) / wall;
        state.counters["late_steps"] = static_cast<double>(lateSteps);
        state.counters["longest_step_ms"] = longestStep * 1000.0;
        state.counters["fresh_steps_pct_min"] = 100.0 * leastFresh / static_cast<double>(steps);
        state.counters["error_steps"] = static_cast<double>(errorSteps);
        state.counters["host_cpu_pct"] = 100.0 * processCpu / wall;
        // E.g. 16 % of a core for the process gives 0.5 % per component.
        state.counters["host_cpu_pct_per_component"] = 100.0 * processCpu / wall / componentCount;
        state.counters["netsim_cpu_pct"] = 100.0 * netsimCpu / wall;
        state.counters["rss_settled_KiB"] = static_cast<double>(settled);
        state.counters["rss_max_KiB"] = static_cast<double>(*std::max_element(resident.begin(), resident.end()));
        state.counters["rss_end_KiB"] = static_cast<double>(resident.back());
        // Negative when memory shrank after the first measured second.
        state.counters["rss_growth_KiB"] = static_cast<double>(resident.back() - settled);
        // The counters above are already set, so they are reported along with the first error.
        if (!firstError.empty()) state.SkipWithError(firstError.c_str());
    }
}

BENCHMARK(BM_ThirtyTwoNetworkComponents)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
