// One simulation run as the host makes it: CSimStart for every component,
// CCalculateEx for every component at a fixed rate, CSimStop for every
// started component at the end, whatever ended the run.
#ifndef KRA64_HOSTSIM_SIMULATION_RUN_H
#define KRA64_HOSTSIM_SIMULATION_RUN_H

#include "hostsim/call_watchdog.h"
#include "hostsim/component.h"
#include "hostsim/csv_log.h"
#include "hostsim/pin_view.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace hostsim {

struct RunSettings {
    double rate = 20.0;
    std::optional<double> duration;
    std::optional<uint64_t> steps;
};

struct RunResult {
    uint64_t steps = 0;
    double seconds = 0.0;
    // Steps that came more than one period after their time.
    uint64_t lateSteps = 0;
    // The longest time one step of all components took, in seconds.
    double longestStep = 0.0;
    bool stopRequested = false;
    // Per component: "HasError" was set after some step.
    std::vector<bool> errorSeen;
};

class SimulationRun {
public:
    // shouldStop is polled between calls and while waiting for the next step.
    SimulationRun(std::vector<Component>& components, std::function<bool()> shouldStop);

    void setWatchdog(CallWatchdog* watchdog) { this->watchdog = watchdog; }
    void addView(PinView* view) { views.push_back(view); }
    void setCsvLog(CsvLog* log) { csv = log; }
    // Called once the components have been started (all of them, unless a
    // stop was requested meanwhile), before the first step.
    void setAfterStart(std::function<void()> report) { afterStart = std::move(report); }

    RunResult run(const RunSettings& settings);

private:
    std::size_t startAll();
    void stopStarted(std::size_t started);
    void stepAll();
    // Sleeps until the time or until a stop is requested; false on a stop.
    bool waitUntil(std::chrono::steady_clock::time_point time);

    std::vector<Component>& components;
    std::function<bool()> shouldStop;
    CallWatchdog* watchdog = nullptr;
    std::vector<PinView*> views;
    CsvLog* csv = nullptr;
    std::function<void()> afterStart;
};

}  // namespace hostsim

#endif
