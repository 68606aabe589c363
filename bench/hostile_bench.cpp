// The worst time of each host call while the device misbehaves: one row per
// case with the worst CSimStart, CCalculateEx and CSimStop, the text the
// error pin shows and the memory the process needed. Targets: every step
// under 1 ms, start and stop under 2 s with a device answering after 0.9 s.
//
// The devices are HostilePeer instances (tests/support) reached through the
// stand-in device library; the steps run at 100 Hz.
#include "host/entry_points.h"
#include "host/module_config.h"
#include "host/module_registry.h"

#include "hostile_peer.h"
#include "test_blocks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double millisecondsOf(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Kibibytes of the process: resident now and the peak since the last reset.
long statusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, name.size(), name) == 0) return std::stol(line.substr(name.size() + 1));
    }
    return -1;
}

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Row {
    std::string name;
    double start = 0;
    double step = 0;
    double stop = 0;
    std::string text;
    long residentBefore = 0;
    long peak = 0;
    long residentAfter = 0;
    int steps = 0;
    // Devices that take one connection: starts whose steps showed an error,
    // out of starts, and connections the device turned away.
    int failedStarts = -1;
    int starts = 0;
    int turnedAway = 0;
};

struct Component {
    hostsim::UserBlock block;
    double inputs[9] = {8, 31, 31, 31, 31, 31, 31, 31, 31};
    double outputs[10] = {};
    char* texts[10] = {};

    explicit Component(const std::string& address) : block(configuredBlock(false, address)) {}
};

double timed(const std::function<void()>& call) {
    const auto begin = Clock::now();
    call();
    return millisecondsOf(Clock::now() - begin);
}

// Starts, steps at 100 Hz until `done` says so (or the time is up), stops.
Row run(const std::string& name, const std::string& address, const std::function<bool(Component&)>& done,
        milliseconds limit, const std::function<void(Component&, int)>& beforeStep = {}) {
    Row row;
    row.name = name;
    resetPeak();
    row.residentBefore = statusField("VmRSS:");
    Component c(address);
    row.start = timed([&] { CSimStart(c.inputs, c.outputs, c.block.data()); });
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (beforeStep) beforeStep(c, row.steps);
        row.step = std::max(row.step, timed([&] { CCalculateEx(c.inputs, c.outputs, c.block.data(), c.texts); }));
        ++row.steps;
        if (done(c)) break;
        std::this_thread::sleep_for(milliseconds(10));
    }
    row.text = c.texts[9] != nullptr ? c.texts[9] : "";
    row.stop = timed([&] { CSimStop(c.inputs, c.outputs, c.block.data()); });
    row.peak = statusField("VmHWM:");
    row.residentAfter = statusField("VmRSS:");
    return row;
}

bool failed(const Component& c) {
    return c.outputs[8] != 0.0;
}

// Fills the running component's store to the largest averaging count and
// steps with an "Average" of 2e9.
Row hugeAverage(const std::string& address) {
    Row row;
    row.name = "\"Average\" 2e9, store full (65,536 frames)";
    resetPeak();
    row.residentBefore = statusField("VmRSS:");
    Component c(address);
    c.inputs[0] = 2e9;
    row.start = timed([&] { CSimStart(c.inputs, c.outputs, c.block.data()); });
    CCalculateEx(c.inputs, c.outputs, c.block.data(), c.texts);
    const std::optional<RegistryEntry> entry = moduleRegistry.find(c.block.record().instanceId);
    if (entry && entry->capture) {
        std::vector<TavoKra::SensorFrame> batch(1024);
        for (int i = 0; i < TavoKra::Capture::maxAverageCount / 1024 + 8; ++i) entry->capture->appendFrames(batch);
    }
    for (int i = 0; i < 200; ++i) {
        row.step = std::max(row.step, timed([&] { CCalculateEx(c.inputs, c.outputs, c.block.data(), c.texts); }));
        ++row.steps;
        std::this_thread::sleep_for(milliseconds(10));
    }
    row.text = c.texts[9] != nullptr ? c.texts[9] : "";
    row.stop = timed([&] { CSimStop(c.inputs, c.outputs, c.block.data()); });
    row.peak = statusField("VmHWM:");
    row.residentAfter = statusField("VmRSS:");
    return row;
}

// Two host threads, each starting, stepping and stopping 16 components in
// turn, one of them also configuring an unconfigured block, for 5 s.
Row twoHostThreads(const std::string& address) {
    Row row;
    row.name = "two host threads, 32 components started, stepped and stopped in turn, 5 s";
    resetPeak();
    row.residentBefore = statusField("VmRSS:");
    std::vector<Row> rows(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            std::vector<Component> components;
            for (int i = 0; i < 16; ++i) components.emplace_back(address);
            hostsim::UserBlock unconfigured;
            const auto end = Clock::now() + milliseconds(5000);
            while (Clock::now() < end) {
                for (Component& c : components) {
                    rows[t].start =
                        std::max(rows[t].start, timed([&] { CSimStart(c.inputs, c.outputs, c.block.data()); }));
                }
                for (int round = 0; round < 20; ++round) {
                    for (Component& c : components) {
                        rows[t].step = std::max(
                            rows[t].step, timed([&] { CCalculateEx(c.inputs, c.outputs, c.block.data(), c.texts); }));
                        ++rows[t].steps;
                    }
                    if (t == 1) {
                        unconfigured = hostsim::UserBlock();
                        CConfigure(unconfigured.data());
                    }
                    std::this_thread::sleep_for(milliseconds(10));
                }
                for (Component& c : components) {
                    rows[t].stop =
                        std::max(rows[t].stop, timed([&] { CSimStop(c.inputs, c.outputs, c.block.data()); }));
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const Row& r : rows) {
        row.start = std::max(row.start, r.start);
        row.step = std::max(row.step, r.step);
        row.stop = std::max(row.stop, r.stop);
        row.steps += r.steps;
    }
    row.peak = statusField("VmHWM:");
    row.residentAfter = statusField("VmRSS:");
    return row;
}

// `cycles` starts on a device that serves one connection at a time, each
// stepped until it shows frames (or an error) and then stopped (`stop`) or
// followed by the next start at once. A start fails when its steps show an
// error; the peer counts the connections it turned away (sessions that
// overlapped). With `untilError` each start is stepped until its error
// shows, with `untilHalfAnswer` until the device has answered by halves (the
// session then waits for the rest).
Row oneConnection(const std::string& name, const PeerScript& base, int cycles, bool stop, bool untilError = false,
                  bool untilHalfAnswer = false) {
    PeerScript script = base;
    script.oneConnection = true;
    HostilePeer peer(script);
    Row row;
    row.name = name;
    resetPeak();
    row.residentBefore = statusField("VmRSS:");
    Component c(peer.address());
    int failed = 0;
    int halfAnswers = 0;
    for (int i = 0; i < cycles; ++i) {
        row.start = std::max(row.start, timed([&] { CSimStart(c.inputs, c.outputs, c.block.data()); }));
        c.outputs[0] = 0.0;
        const auto end = Clock::now() + milliseconds(20000);
        while (Clock::now() < end) {
            row.step = std::max(row.step, timed([&] { CCalculateEx(c.inputs, c.outputs, c.block.data(), c.texts); }));
            ++row.steps;
            if (c.outputs[8] != 0.0) break;
            if (untilHalfAnswer ? peer.halfAnswers() > halfAnswers : !untilError && c.outputs[0] != 0.0) break;
            std::this_thread::sleep_for(milliseconds(10));
        }
        halfAnswers = peer.halfAnswers();
        if (c.outputs[8] != 0.0) {
            ++failed;
            row.text = c.texts[9] != nullptr ? c.texts[9] : "";
        }
        if (stop || i + 1 == cycles)
            row.stop = std::max(row.stop, timed([&] { CSimStop(c.inputs, c.outputs, c.block.data()); }));
    }
    row.failedStarts = failed;
    row.starts = cycles;
    row.turnedAway = peer.turnedAway();
    row.peak = statusField("VmHWM:");
    row.residentAfter = statusField("VmRSS:");
    return row;
}

void print(const Row& row) {
    std::printf("| %s | %.1f ms | %.3f ms | %.1f ms | %s | %ld -> peak %ld -> %ld KiB | %d |", row.name.c_str(),
                row.start, row.step, row.stop, row.text.empty() ? "(none)" : ("\"" + row.text + "\"").c_str(),
                row.residentBefore, row.peak, row.residentAfter, row.steps);
    if (row.failedStarts >= 0) {
        std::printf(" %d of %d failed, %d turned away |", row.failedStarts, row.starts, row.turnedAway);
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    initDefaultConfig();
    // "sessions": only the devices that take one connection.
    const bool sessionsOnly = argc > 1 && std::string(argv[1]) == "sessions";
    const milliseconds slow(900);
    std::printf(
        "| Case | worst CSimStart | worst CCalculateEx | worst CSimStop | text shown | memory (resident) | steps |\n");
    std::printf("|---|---|---|---|---|---|---|\n");

    // One connection at a time: a start's two sessions, and the sessions of
    // repeated starts, follow one another.
    print(oneConnection("one connection: start, frames, stop", PeerScript(), 200, true));
    print(oneConnection("one connection: start after start, no stop", PeerScript(), 200, false));
    {
        PeerScript script;
        script.halfAnswerRead = 5;
        print(oneConnection("one connection, half an answer to every 5th read: start after start", script, 20, false,
                            false, true));
        script.halfAnswerRead = 0;
        script.halfAnswerRequest = 3;
        print(oneConnection("one connection, half an answer while opening: start after start", script, 20, false, false,
                            true));
        script.halfAnswerRequest = 0;
        script.answerDelay = milliseconds(900);
        script.delayOnlyWhileAcquiring = true;
        print(oneConnection("one connection, answers after 0.9 s once acquiring: start after start", script, 5, false));
    }
    {
        PeerScript script;
        script.framesPerConnection = 10;
        print(oneConnection("one connection, no frames after the 10th, stepped until the text shows", script, 5, true,
                            true));
    }
    if (sessionsOnly) return 0;

    {
        PeerScript script;
        script.answerDelay = slow;
        HostilePeer peer(script);
        print(run(
            "every answer after 0.9 s, stopped while opening", peer.address(),
            [&](Component&) { return peer.requests() >= 4; }, milliseconds(20000)));
    }
    {
        PeerScript script;
        script.answerDelay = slow;
        script.delayOnlyWhileAcquiring = true;
        HostilePeer peer(script);
        print(run(
            "answers after 0.9 s once acquiring, stopped while reading", peer.address(),
            [&](Component&) { return peer.requests() >= 110; }, milliseconds(20000)));
    }
    {
        PeerScript script;
        script.answerDelay = slow;
        script.delayOnlySensitivity = true;
        HostilePeer peer(script);
        print(run(
            "\"set sensitivity\" answered after 0.9 s, \"Sens\" changing every step", peer.address(),
            [](Component&) { return false; }, milliseconds(10000),
            [](Component& c, int step) {
                for (int j = 1; j < 9; ++j) c.inputs[j] = step % 64;
            }));
    }
    {
        PeerScript script;
        script.blackHole = true;
        HostilePeer peer(script);
        print(run(
            "black hole, stopped while connecting", peer.address(), [](Component&) { return false; },
            milliseconds(500)));
        print(run("black hole, until the error shows", peer.address(), failed, milliseconds(20000)));
    }
    {
        PeerScript script;
        script.silent = true;
        HostilePeer peer(script);
        print(run("connected, never answers", peer.address(), failed, milliseconds(20000)));
    }
    {
        PeerScript script;
        script.sensorInputs = 2147483647;
        HostilePeer peer(script);
        print(run("2^31-1 sensor inputs", peer.address(), failed, milliseconds(20000)));
    }
    {
        PeerScript script;
        script.framesPerRead = 1000000;
        HostilePeer peer(script);
        print(run("10^6 frames per read", peer.address(), failed, milliseconds(20000)));
    }
    {
        PeerScript script;
        script.garbage = true;
        HostilePeer peer(script);
        print(run("garbage answers", peer.address(), failed, milliseconds(20000)));
    }
    {
        HostilePeer peer{PeerScript()};
        print(run(
            "healthy peer, 5 s", peer.address(), [](Component&) { return false; }, milliseconds(5000)));
        print(hugeAverage(peer.address()));
        print(twoHostThreads(peer.address()));
    }
    return 0;
}
