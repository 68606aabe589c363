/*
 * Drives one run: it starts the components in order, steps every component at a fixed rate until a
 * step limit, a duration or a stop request ends the loop, and then stops exactly the components
 * that were started. Each step updates the timing figures in RunResult, then hands the current
 * values to the CSV log and to every view, and views get finish once after the loop. When a
 * watchdog is set, each call into a component is wrapped in a watchdog Call object. An exception
 * from a step or a view still stops the started components before it is rethrown.
 */
#include "hostsim/simulation_run.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

namespace hostsim {

namespace {

using Clock = std::chrono::steady_clock;

// A stop request is seen within this time while waiting for a step.
constexpr std::chrono::milliseconds waitSlice(20);

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Returns null when there is no watchdog, so callers can hold the result either way; the Call
// object lives until the end of the caller's loop body, which covers the component call made
// there.
std::unique_ptr<CallWatchdog::Call> watch(CallWatchdog* watchdog, const char* entryPoint, std::size_t component) {
    if (watchdog == nullptr) return nullptr;
    return std::make_unique<CallWatchdog::Call>(*watchdog, entryPoint, static_cast<int>(component));
}

}  // namespace

SimulationRun::SimulationRun(std::vector<Component>& components, std::function<bool()> shouldStop)
    : components(components), shouldStop(std::move(shouldStop)) {}

// Checks shouldStop before each start, so the count says how many start calls were made: a stop
// after two of five gives 2, and run then skips the step loop.
std::size_t SimulationRun::startAll() {
    std::size_t started = 0;
    while (started < components.size() && !shouldStop()) {
        const auto call = watch(watchdog, "CSimStart", started);
        components[started].start();
        ++started;
    }
    return started;
}

void SimulationRun::stopStarted(std::size_t started) {
    // Only what was started: a block that was never started may still hold
    // the instanceId of an earlier run, which can name a live instance now.
    for (std::size_t i = 0; i < started; ++i) {
        const auto call = watch(watchdog, "CSimStop", i);
        components[i].stop();
    }
}

void SimulationRun::stepAll() {
    for (std::size_t i = 0; i < components.size(); ++i) {
        const auto call = watch(watchdog, "CCalculateEx", i);
        components[i].step();
    }
}

// Sleeps in slices of at most waitSlice: 130 ms to go becomes six 20 ms sleeps and one of 10 ms. A
// time already past returns true at once unless a stop is pending.
bool SimulationRun::waitUntil(Clock::time_point time) {
    for (;;) {
        if (shouldStop()) return false;
        const Clock::time_point now = Clock::now();
        if (now >= time) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(time - now, waitSlice));
    }
}

RunResult SimulationRun::run(const RunSettings& settings) {
    RunResult result;
    result.errorSeen.assign(components.size(), false);
    // The step period as a clock duration: a rate of 20 gives 50 ms.
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / settings.rate));

    const std::size_t started = startAll();
    try {
        if (afterStart) afterStart();
        // After a stop during starting, no step runs and views get no finish, but the components
        // that were started are still stopped below.
        if (started == components.size()) {
            const Clock::time_point first = Clock::now();
            Clock::time_point due = first;
            RunStatus status;
            status.rate = settings.rate;
            for (;;) {
                // Both limits are checked before each step. The duration is compared with the
                // scheduled time, so at 20 steps/s with a duration of 1 s an on-schedule run makes
                // 20 steps, and the step due at 1 s never runs.
                if (settings.steps && result.steps >= *settings.steps) break;
                if (settings.duration && secondsBetween(first, due) >= *settings.duration) break;
                if (!waitUntil(due)) break;

                const Clock::time_point begin = Clock::now();
                stepAll();
                const Clock::time_point end = Clock::now();
                ++result.steps;
                // Only stepAll is timed here; the CSV and the views are not.
                result.longestStep = std::max(result.longestStep, secondsBetween(begin, end));

                // The actual start of this step, relative to the first, not its scheduled time.
                status.seconds = secondsBetween(first, begin);
                status.steps = result.steps;
                for (std::size_t i = 0; i < components.size(); ++i) {
                    if (components[i].hasError() != 0.0) result.errorSeen[i] = true;
                }
                if (csv != nullptr) csv->write(status.seconds, result.steps, components);
                for (PinView* view : views) view->update(status, components);

                // Lateness up to one period is made up: if due becomes 50 ms and it is now 90 ms,
                // the next step runs at once. At 120 ms, past 100 ms, the step counts as late and
                // the schedule restarts from now.
                due += period;
                // A late step is not made up for by a burst of steps: the
                // schedule starts again from now.
                const Clock::time_point now = Clock::now();
                if (now > due + period) {
                    ++result.lateSteps;
                    due = now;
                }
            }
            result.seconds = secondsBetween(first, Clock::now());
            status.seconds = result.seconds;
            for (PinView* view : views) view->finish(status, components);
        }
    } catch (...) {
        stopStarted(started);
        throw;
    }
    // Read before stopping, so a request that comes during CSimStop does not mark the run.
    result.stopRequested = shouldStop();
    stopStarted(started);
    return result;
}

}  // namespace hostsim
