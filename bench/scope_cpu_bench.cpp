// CPU share of kra64-scope keeping up with a device at 50 frames per second
// (kra64-netsim): recording every frame with the summary lines, and drawing
// the live view on an 80x24 pseudo-terminal. Prints the figures; the target
// is at most 10 % of one core, with no frame lost. KRA64_BENCH_SECONDS sets
// the measured time (default 20 s).
#include "child_process.h"
#include "netsim_process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr double targetPercent = 10.0;

struct Usage {
    int status = -1;
    double cpuSeconds = 0.0;
};

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

Usage reap(pid_t child) {
    Usage usage;
    int status = 0;
    rusage used{};
    if (wait4(child, &status, 0, &used) == child) {
        usage.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usage.cpuSeconds = seconds(used.ru_utime) + seconds(used.ru_stime);
    }
    return usage;
}

[[noreturn]] void execute(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Batch: standard output to a file.
Usage runBatch(const std::vector<std::string>& arguments, const std::string& output) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        std::FILE* out = std::freopen(output.c_str(), "w", stdout);
        (void)out;
        execute(arguments);
    }
    return reap(child);
}

// Live: on a pseudo-terminal of 80x24 whose output is read and dropped.
Usage runLive(const std::vector<std::string>& arguments) {
    int terminal = -1;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    std::fflush(stdout);
    const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    if (child == 0) execute(arguments);
    char buffer[65536];
    for (;;) {
        pollfd input{terminal, POLLIN, 0};
        if (poll(&input, 1, 1000) < 0) break;
        if ((input.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && read(terminal, buffer, sizeof buffer) <= 0) break;
    }
    close(terminal);
    return reap(child);
}

long rowsOf(const std::string& path) {
    std::ifstream file(path);
    long rows = -1;  // the header
    for (std::string line; std::getline(file, line);) ++rows;
    return rows;
}

bool report(const char* what, const Usage& usage, double duration, long frames, long expected) {
    const double percent = 100.0 * usage.cpuSeconds / duration;
    std::printf("%-34s %6.2f %% of one core (%.2f s CPU in %.0f s)", what, percent, usage.cpuSeconds, duration);
    if (frames >= 0) std::printf(", %ld frames", frames);
    const bool ok = usage.status == 0 && percent <= targetPercent && (frames < 0 || frames >= expected);
    std::printf("  %s\n", ok ? "ok" : "FAILED");
    return ok;
}

}  // namespace

int main() {
    const char* text = std::getenv("KRA64_BENCH_SECONDS");
    const double duration = std::max(5.0, text != nullptr ? std::atof(text) : 20.0);
    const std::string durationText = std::to_string(duration);
    // Frames due in the run, less one second's worth for connecting.
    const long expected = static_cast<long>(50.0 * (duration - 1.0));

    std::printf("kra64-scope at 50 frames/s for %.0f s each (target: at most %.0f %% of one core)\n", duration,
                targetPercent);
    bool ok = true;
    {
        auto simulator = NetsimProcess::servingFreeAddresses(1);
        const std::string recording = temporaryPath("bench.csv");
        const std::string output = temporaryPath("bench.out");
        const std::string plot = temporaryPath("bench.svg");
        const Usage usage = runBatch({KRA64_SCOPE_PATH, "net:" + simulator->addresses()[0], "--duration", durationText,
                                      "--record", recording, "--plot", plot},
                                     output);
        ok = report("record + summary lines + picture:", usage, duration, rowsOf(recording), expected) && ok;
        std::remove(recording.c_str());
        std::remove(output.c_str());
        std::remove(plot.c_str());
    }
    {
        auto simulator = NetsimProcess::servingFreeAddresses(1);
        const Usage usage = runLive({KRA64_SCOPE_PATH, "net:" + simulator->addresses()[0], "--duration", durationText});
        ok = report("live view, 80x24 terminal:", usage, duration, -1, expected) && ok;
    }
    return ok ? 0 : 1;
}
