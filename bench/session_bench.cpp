// Device sessions through the entry points: per case the worst CSimStart,
// CCalculateEx and CSimStop, and the starts that failed out of N on a
// device that takes one connection (goal: none). The device is the scripted
// device library (tests/support), which can refuse a second open, answer a
// call late, hold a call for good and deliver no frames. The host steps at
// 100 Hz.
#include "host/entry_points.h"
#include "host/module_config.h"

#include "fake_tavokra.h"
#include "test_blocks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string inUse = "The device is in use by another session.";

struct Row {
    std::string name;
    double start = 0;
    double step = 0;
    double stop = 0;
    int starts = 0;
    int failedStarts = 0;
    std::string text;
};

struct Component {
    hostsim::UserBlock block = configuredBlock(true);
    double inputs[9] = {8, 31, 31, 31, 31, 31, 31, 31, 31};
    double outputs[10] = {};
    char* texts[10] = {};
    Row& row;

    explicit Component(Row& row) : row(row) {}
    static double timed(const std::function<void()>& call) {
        const auto begin = Clock::now();
        call();
        return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    }
    void start() {
        row.start = std::max(row.start, timed([&] { CSimStart(inputs, outputs, block.data()); }));
        ++row.starts;
    }
    void step() {
        row.step = std::max(row.step, timed([&] { CCalculateEx(inputs, outputs, block.data(), texts); }));
    }
    void stop() {
        row.stop = std::max(row.stop, timed([&] { CSimStop(inputs, outputs, block.data()); }));
    }
    std::string text() const { return texts[9] != nullptr ? texts[9] : ""; }
    // Steps at 100 Hz until `done` or the time is up; counts a start that
    // shows the device's refusal as failed.
    void stepUntil(const std::function<bool()>& done, milliseconds limit) {
        const auto end = Clock::now() + limit;
        for (auto due = Clock::now(); Clock::now() < end; due += milliseconds(10)) {
            if (fake::queuedBatches() == 0) fake::queueFrame(std::vector<float>(64, 2.5f));
            step();
            if (text() == inUse) {
                ++row.failedStarts;
                return;
            }
            if (done()) return;
            std::this_thread::sleep_until(due);
        }
    }
};

bool readsGrewBy(int& last, int by) {
    const int now = fake::callCount("TavoKraReadNonBlocking");
    if (now < last + by) return false;
    last = now;
    return true;
}

void print(const Row& row) {
    std::printf("| %s | %.2f ms | %.3f ms | %.1f ms | %d of %d | %s |\n", row.name.c_str(), row.start, row.step,
                row.stop, row.failedStarts, row.starts, row.text.empty() ? "(none)" : ("\"" + row.text + "\"").c_str());
    std::fflush(stdout);
}

// Start, acquire a few reads, stop; N times.
Row startStopCycles(int n) {
    Row row;
    row.name = "start, 3 reads, stop; one connection at a time";
    fake::reset();
    fake::setSingleSession(true);
    Component c(row);
    int reads = 0;
    for (int i = 0; i < n; ++i) {
        c.start();
        reads = fake::callCount("TavoKraReadNonBlocking");
        c.stepUntil([&] { return readsGrewBy(reads, 3); }, milliseconds(5000));
        c.stop();
    }
    return row;
}

// Start after start without a stop, with the old session in a call that
// the device answers after `answer`.
Row repeatedStarts(int n, milliseconds answer, const char* name) {
    Row row;
    row.name = name;
    fake::reset();
    fake::setSingleSession(true);
    Component c(row);
    int reads = 0;
    for (int i = 0; i < n; ++i) {
        c.start();
        reads = fake::callCount("TavoKraReadNonBlocking");
        c.stepUntil([&] { return readsGrewBy(reads, 3); }, milliseconds(10000));
        // The next start finds the session in its slow read.
        if (answer.count() > 0) fake::delay("TavoKraReadNonBlocking", answer);
        c.stepUntil([&] { return readsGrewBy(reads, 1); }, milliseconds(10000));
    }
    fake::reset();
    c.stop();
    return row;
}

// A read that never returns: the stop, the next start and its steps.
Row stuckCall(int n) {
    Row row;
    row.name = "a read that never returns: stop, then the next start";
    fake::reset();
    Component c(row);
    for (int i = 0; i < n; ++i) {
        c.start();
        int reads = fake::callCount("TavoKraReadNonBlocking");
        c.stepUntil([&] { return readsGrewBy(reads, 3); }, milliseconds(5000));
        fake::block("TavoKraReadNonBlocking");
        fake::waitUntilBlocked("TavoKraReadNonBlocking");
        c.stepUntil([] { return false; }, milliseconds(100));
        c.stop();
        row.text = c.block.record().errorMessage;
        fake::release("TavoKraReadNonBlocking");
    }
    return row;
}

// A read that never returns, seen by the steps.
Row stuckCallSteps() {
    Row row;
    row.name = "a read that never returns, stepping until the text shows";
    fake::reset();
    Component c(row);
    c.start();
    int reads = fake::callCount("TavoKraReadNonBlocking");
    c.stepUntil([&] { return readsGrewBy(reads, 3); }, milliseconds(5000));
    fake::block("TavoKraReadNonBlocking");
    fake::waitUntilBlocked("TavoKraReadNonBlocking");
    const auto blocked = Clock::now();
    c.stepUntil([&] { return c.outputs[8] != 0.0; }, milliseconds(20000));
    row.text = c.text() + " after " +
               std::to_string(std::chrono::duration_cast<milliseconds>(Clock::now() - blocked).count()) + " ms";
    c.stop();
    fake::reset();
    return row;
}

// Reads that deliver nothing.
Row noFrames() {
    Row row;
    row.name = "reads deliver no frames, stepping until the text shows";
    fake::reset();
    Component c(row);
    c.start();
    int reads = fake::callCount("TavoKraReadNonBlocking");
    c.stepUntil([&] { return readsGrewBy(reads, 3); }, milliseconds(5000));
    const auto quiet = Clock::now();
    const auto end = quiet + milliseconds(20000);
    while (c.outputs[8] == 0.0 && Clock::now() < end) {
        c.step();
        std::this_thread::sleep_for(milliseconds(10));
    }
    row.text = c.text() + " after " +
               std::to_string(std::chrono::duration_cast<milliseconds>(Clock::now() - quiet).count()) + " ms";
    c.stop();
    return row;
}

}  // namespace

int main() {
    initDefaultConfig();
    std::printf("| Case | worst CSimStart | worst CCalculateEx | worst CSimStop | failed starts | text shown |\n");
    std::printf("|---|---|---|---|---|---|\n");
    print(startStopCycles(200));
    print(repeatedStarts(200, milliseconds(0), "start after start, no stop; one connection at a time"));
    print(repeatedStarts(20, milliseconds(900), "start after start, the old session in a read answered after 0.9 s"));
    print(stuckCall(5));
    print(stuckCallSteps());
    print(noFrames());
    return 0;
}
