// CPU used by the module's capture threads at 50 frames per second, with
// the stand-in device library: one component over USB, more over Ethernet,
// one kra64-netsim device each (a device takes one session at a time, and
// the module takes the one USB device there is): the target is at most 1 % of one
// core per running component, and at most 1.2 times the CPU of as many bare
// threads that wake every 10 ms and do nothing (measured just before, for
// the same time: "vs_bare_thread"). The host steps at 10 Hz; its own
// thread's CPU is not counted. KRA64_BENCH_SECONDS sets the measured time
// (at least and by default 10 s).
#include "e2e_measure.h"
#include "netsim_process.h"

#include "hostsim/component.h"
#include "hostsim/component_setup.h"
#include "hostsim/module_library.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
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

constexpr double targetPercent = 1.0;

double measuredSeconds() {
    const char* text = std::getenv("KRA64_BENCH_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    return std::max(10.0, seconds);
}

const EntryPoints& module() {
    // Never unloaded: a memory checker at exit still finds the module's code.
    static const ModuleLibrary* library = new ModuleLibrary(KRA64_MODULE_PATH);
    return library->entryPoints();
}

// Steps every component at `rate` until `end`; the first error text seen.
std::string stepUntil(std::vector<Component>& components, double rate, Clock::time_point end) {
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    std::string error;
    for (Clock::time_point due = Clock::now(); due < end; due += period) {
        std::this_thread::sleep_until(due);
        for (std::size_t i = 0; i < components.size(); ++i) {
            components[i].step();
            if (error.empty() && components[i].hasError() != 0.0) {
                error = "component " + std::to_string(i) + ": " + components[i].errorText();
            }
        }
    }
    std::this_thread::sleep_until(end);
    return error;
}

// CPU per thread, in % of a core, of `count` threads that wake every 10 ms
// on a deadline and do nothing, for `seconds`.
double bareThreadCpuPercent(std::size_t count, double seconds) {
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    const double before = e2e::processCpuSeconds();
    const Clock::time_point begin = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        threads.emplace_back([&done] {
            for (auto due = Clock::now(); !done.load(std::memory_order_relaxed);) {
                due += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(due);
            }
        });
    }
    std::this_thread::sleep_until(begin +
                                  std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    done = true;
    for (std::thread& thread : threads) thread.join();
    const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
    return 100.0 * (e2e::processCpuSeconds() - before) / wall / static_cast<double>(count);
}

void BM_CaptureThreadCpu(benchmark::State& state) {
    ::setenv("TAVOKRA_SIM_USB_DEVICES", "1", 1);
    const auto count = static_cast<std::size_t>(state.range(0));
    const double seconds = measuredSeconds();
    const pid_t hostThread = e2e::currentThreadId();

    for (auto _ : state) {
        const double barePercent = bareThreadCpuPercent(count, seconds);
        std::unique_ptr<NetsimProcess> netsim;
        if (count > 1) netsim = NetsimProcess::servingFreeAddresses(static_cast<int>(count));
        std::vector<UserBlock> blocks(count);
        std::vector<Component> components;
        components.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            UserBlock& block = blocks[i];
            ComponentSetup::parse(netsim ? "net:" + netsim->addresses()[i] : std::string("usb")).applyTo(block);
            components.emplace_back(module(), std::move(block));
            components.back().setAverage(8);
            for (int j = 0; j < 8; ++j) components.back().setSensitivity(j, 31);
        }
        for (Component& c : components) c.start();
        // Connecting is not the steady state.
        std::string error = stepUntil(components, 10.0, Clock::now() + std::chrono::seconds(1));

        const auto threadsBefore = e2e::threadCpuSecondsById();
        const double processBefore = e2e::processCpuSeconds();
        const double hostBefore = e2e::threadCpuSeconds();
        const Clock::time_point begin = Clock::now();
        if (error.empty())
            error =
                stepUntil(components, 10.0,
                          begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
        const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
        const double hostCpu = e2e::threadCpuSeconds() - hostBefore;
        const double processCpu = e2e::processCpuSeconds() - processBefore;
        const auto threadsAfter = e2e::threadCpuSecondsById();

        for (Component& c : components) c.stop();
        if (netsim) netsim->stop();

        double busiestThread = 0.0;
        int captureThreads = 0;
        for (const auto& [id, cpu] : threadsAfter) {
            const auto before = threadsBefore.find(id);
            if (id == hostThread || before == threadsBefore.end()) continue;
            ++captureThreads;
            busiestThread = std::max(busiestThread, cpu - before->second);
        }
        const double perComponent = 100.0 * (processCpu - hostCpu) / wall / static_cast<double>(count);
        state.SetIterationTime(wall);
        state.counters["components"] = static_cast<double>(count);
        state.counters["threads"] = captureThreads;
        state.counters["cpu_pct_per_component"] = perComponent;
        state.counters["busiest_thread_cpu_pct"] = 100.0 * busiestThread / wall;
        state.counters["host_thread_cpu_pct"] = 100.0 * hostCpu / wall;
        state.counters["bare_thread_cpu_pct"] = barePercent;
        state.counters["vs_bare_thread"] = perComponent / barePercent;
        state.SetLabel(perComponent <= targetPercent ? "within 1% per component" : "ABOVE 1% per component");
        if (!error.empty()) state.SkipWithError(error.c_str());
    }
}

BENCHMARK(BM_CaptureThreadCpu)->Arg(1)->Arg(32)->Arg(128)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
