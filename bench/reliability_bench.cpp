// Host calls against device calls that do not return, through the entry
// points and the scripted device library (tests/support): per case the worst
// CSimStart, CCalculateEx and CSimStop, the whole simulation stop, and the
// threads of the process at the end of the case and at most.
#include "host/entry_points.h"
#include "host/module_config.h"
#include "host/module_registry.h"

#include "fake_tavokra.h"
#include "test_blocks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Reads the "Threads:" line of /proc/self/status. stoi skips the whitespace after the prefix. If
// the file or the line is missing, the result is 0.
int threadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return 0;
}

// One printed line of the table. start, step and stop hold the worst milliseconds seen for each
// kind of call. threadsAtMost is sampled after each timed call, so it is the peak seen between
// calls, not during them.
struct Row {
    std::string name;
    double start = 0;
    double step = 0;
    double stop = 0;
    double wholeStop = 0;
    int threadsAtMost = 0;
    int threadsAtEnd = 0;

    // Times one call in milliseconds, raises `worst` if this call took longer, and returns this
    // call's own time.
    double timed(double& worst, const std::function<void()>& call) {
        const auto begin = Clock::now();
        call();
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        worst = std::max(worst, took);
        threadsAtMost = std::max(threadsAtMost, threadCount());
        return took;
    }
};

// One module instance with its own block and buffers. `row` is a reference, so the Row must
// outlive the Component; in each case the Row is declared first.
struct Component {
    hostsim::UserBlock block = configuredBlock(true);
    double inputs[9] = {8, 31, 31, 31, 31, 31, 31, 31, 31};
    double outputs[10] = {};
    char* texts[10] = {};
    Row& row;

    explicit Component(Row& row) : row(row) {}
    double start() {
        return row.timed(row.start, [&] { CSimStart(inputs, outputs, block.data()); });
    }
    double step() {
        return row.timed(row.step, [&] { CCalculateEx(inputs, outputs, block.data(), texts); });
    }
    double stop() {
        return row.timed(row.stop, [&] { CSimStop(inputs, outputs, block.data()); });
    }
};

// `count` is the total number of reads over all components, not a count per component.
void waitForReads(int count) {
    fake::waitForCallCount("TavoKraReadNonBlocking", count, std::chrono::seconds(60));
}

// Lets every held call go and waits until the module owns no thread.
void settle(Row& row) {
    // The count is taken before the reset, so it still includes threads held by stuck calls.
    row.threadsAtEnd = threadCount();
    fake::reset();
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!moduleRegistry.releaseEnded() && Clock::now() < end) std::this_thread::sleep_for(milliseconds(10));
}

// `components` components stuck in a read; one simulation stop stops them
// all, one CSimStop after the other.
Row stuckStop(int components) {
    Row row;
    row.name = std::to_string(components) + " components stuck in a read, one stop";
    fake::reset();
    std::vector<std::unique_ptr<Component>> all;
    for (int i = 0; i < components; ++i) {
        all.push_back(std::make_unique<Component>(row));
        all.back()->start();
    }
    waitForReads(components * 2);
    fake::block("TavoKraReadNonBlocking");
    while (fake::blockedCallers("TavoKraReadNonBlocking") < components) std::this_thread::sleep_for(milliseconds(1));
    for (int i = 0; i < 10; ++i) {
        for (auto& c : all) c->step();
    }
    // wholeStop is the total of all the stops, made one after the other.
    const auto begin = Clock::now();
    for (auto& c : all) c->stop();
    row.wholeStop = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    settle(row);
    return row;
}

// Start/stop cycles on a device whose open never returns.
Row stuckOpenCycles(int cycles) {
    Row row;
    row.name = std::to_string(cycles) + " start/stop cycles, an open that never returns";
    fake::reset();
    // The open is blocked before the component exists, so every start in the loop meets an open
    // that never returns.
    fake::block("TavoKraOpen");
    Component c(row);
    for (int i = 0; i < cycles; ++i) {
        c.start();
        for (int s = 0; s < 5; ++s) c.step();
        // Here wholeStop is the worst single stop rather than a sum.
        row.wholeStop = std::max(row.wholeStop, c.stop());
    }
    settle(row);
    return row;
}

// Repeated starts without a stop, each component in turn.
Row repeatedStarts(int components, int starts, bool stuckOpen) {
    Row row;
    row.name = std::to_string(components) + " components x " + std::to_string(starts) + " starts, no stop" +
               (stuckOpen ? ", open never returns" : "");
    fake::reset();
    if (stuckOpen) fake::block("TavoKraOpen");
    std::vector<std::unique_ptr<Component>> all;
    for (int i = 0; i < components; ++i) all.push_back(std::make_unique<Component>(row));
    for (int round = 0; round < starts; ++round) {
        // Each round starts every component again without a stop, with one step after each start.
        for (auto& c : all) {
            c->start();
            c->step();
        }
    }
    const auto begin = Clock::now();
    // Only one stop per component, after all the rounds.
    for (auto& c : all) c->stop();
    row.wholeStop = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    settle(row);
    return row;
}

void print(const Row& row) {
    std::printf("| %s | %.2f | %.3f | %.1f | %.1f | %d / %d |\n", row.name.c_str(), row.start, row.step, row.stop,
                row.wholeStop, row.threadsAtEnd, row.threadsAtMost);
    std::fflush(stdout);
}

}  // namespace

int main() {
    // The configuration is set up once. Each case resets the scripted device itself before it
    // starts.
    initDefaultConfig();
    std::printf(
        "| Case | worst CSimStart ms | worst CCalculateEx ms | worst CSimStop ms | whole stop ms"
        " | threads end / most |\n");
    std::printf("|---|---|---|---|---|---|\n");
    print(stuckStop(16));
    print(stuckStop(256));
    print(stuckOpenCycles(200));
    print(repeatedStarts(16, 200, false));
    print(repeatedStarts(16, 200, true));
    return 0;
}
