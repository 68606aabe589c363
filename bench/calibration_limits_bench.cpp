// CSimStart with hostile and with the largest calibration files: for each
// case the worst time of the start over a few runs (wall clock and the
// host thread's CPU), the text it leaves for "$Error", and the peak memory of
// a process that does nothing else and what the start added to it, against
// the file's size.
//
// Each run is a child process of its own, so that its peak resident memory
// (from wait4) belongs to that one start. Starts run on a thread with the
// 1 MB stack of the Windows host's main thread.
#include "host/entry_points.h"
#include "host/module_config.h"

#include "fake_tavokra.h"
#include "hostile_calibration_files.h"
#include "small_stack_thread.h"
#include "test_blocks.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int runsPerCase = 3;

struct Measured {
    double wallSeconds;
    double threadCpuSeconds;
    char text[128];
};

double seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// In the child: one start and stop; the figures go up the pipe.
void startOnce(const std::string& path, int out) {
    initDefaultConfig();
    fake::reset();
    hostsim::UserBlock block = configuredBlock(true, "", path);
    double inputs[9] = {8, 31, 31, 31, 31, 31, 31, 31, 31};
    double outputs[10] = {};
    Measured measured{};
    runWithStack(windowsMainThreadStack, [&] {
        const double wall = seconds(CLOCK_MONOTONIC);
        const double cpu = seconds(CLOCK_THREAD_CPUTIME_ID);
        CSimStart(inputs, outputs, block.data());
        measured.threadCpuSeconds = seconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
        measured.wallSeconds = seconds(CLOCK_MONOTONIC) - wall;
    });
    std::snprintf(measured.text, sizeof measured.text, "%s", block.record().errorMessage);
    CSimStop(inputs, outputs, block.data());
    if (write(out, &measured, sizeof measured) != static_cast<ssize_t>(sizeof measured)) _exit(2);
}

struct Worst {
    Measured measured{};
    long peakKilobytes = 0;
};

Worst measure(const std::string& path) {
    Worst worst;
    for (int run = 0; run < runsPerCase; ++run) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return worst;
        const pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[0]);
            startOnce(path, pipeEnds[1]);
            _exit(0);
        }
        close(pipeEnds[1]);
        Measured measured{};
        const bool got = read(pipeEnds[0], &measured, sizeof measured) == static_cast<ssize_t>(sizeof measured);
        close(pipeEnds[0]);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::snprintf(worst.measured.text, sizeof worst.measured.text, "CRASHED (status %d)", status);
            return worst;
        }
        if (measured.wallSeconds >= worst.measured.wallSeconds) worst.measured = measured;
        worst.peakKilobytes = std::max(worst.peakKilobytes, usage.ru_maxrss);
    }
    return worst;
}

std::string repeatToSize(const std::string& head, const std::string& piece, const std::string& tail, std::size_t size) {
    std::string text = head;
    while (text.size() + piece.size() + tail.size() <= size) text += piece;
    return text + tail;
}

std::string numberedAttributesToSize(std::size_t size) {
    std::string text = hostile::head;
    std::size_t i = 0;
    while (text.size() + 32 < size) {
        text += i % 1000 == 0 ? "<a" : "";
        text += " a" + std::to_string(i % 1000) + "=\"\"";
        text += i % 1000 == 999 ? "/>" : "";
        ++i;
    }
    return text + (i % 1000 == 0 ? "" : "/>") + hostile::tail;
}

enum PointStyle { formatted, threeDecimals, compact };

// One curve of as many points as fit: formatted as a tool writes them
// ("  <point x="0.125000" y="2.500000"/>" on a line each), with three
// decimals on a line each, or with one digit and nothing between points.
std::string pointsToSize(std::size_t size, PointStyle style) {
    std::string text =
        "<calibration unit=\"N\" enableMode=\"0\"><customSelected/><columns><column sensitivity=\"7\"><row>\n";
    const std::string tail = "</row></column></columns></calibration>\n";
    char point[96];
    for (std::size_t i = 0;; ++i) {
        if (style == formatted) {
            std::snprintf(point, sizeof point, "  <point x=\"%f\" y=\"%f\"/>\n", i * 0.125, i * 2.5);
        } else if (style == threeDecimals) {
            std::snprintf(point, sizeof point, "<point x=\"%.3f\" y=\"%.3f\"/>\n", (i % 8000) * 0.125,
                          (i % 8000) * 2.5);
        } else {
            std::snprintf(point, sizeof point, "<point x=\"%zu\" y=\"2\"/>", i % 10);
        }
        if (text.size() + std::strlen(point) + tail.size() > size) break;
        text += point;
    }
    return text + tail;
}

}  // namespace

int main() {
    const std::size_t limit = TavoKra::maxXmlFileBytes;
    std::vector<HostileCalibrationFile> cases = hostile::cases();
    for (HostileCalibrationFile& file : hostile::largeCases()) cases.push_back(std::move(file));
    using F = HostileCalibrationFile;
    const std::string valid = hostile::head + hostile::tail;
    cases.push_back({"16 MiB: points, formatted", F::regular, pointsToSize(limit, formatted), "", 0});
    cases.push_back({"16 MiB: points, three decimals", F::regular, pointsToSize(limit, threeDecimals), "", 0});
    cases.push_back({"16 MiB: points, one digit, no blanks", F::regular, pointsToSize(limit, compact), "", 0});
    cases.push_back(
        {"14 MiB: points, one digit, no blanks", F::regular, pointsToSize(14 * 1024 * 1024, compact), "", 0});
    cases.push_back(
        {"16 MiB: empty elements", F::regular, repeatToSize(hostile::head, "<a/>", hostile::tail, limit), "", 0});
    cases.push_back({"16 MiB: elements with a text", F::regular,
                     repeatToSize(hostile::head, "<ab>c</ab>", hostile::tail, limit), "", 0});
    cases.push_back({"16 MiB: 1,000 attributes per element", F::regular, numberedAttributesToSize(limit), "", 0});
    cases.push_back({"16 MiB: text between comments", F::regular,
                     repeatToSize(hostile::head, "x<!---->", hostile::tail, limit), "", 0});
    cases.push_back(
        {"16 MiB: nesting 63 deep, repeated", F::regular,
         repeatToSize(hostile::head, hostile::repeat("<a>", 62) + hostile::repeat("</a>", 62), hostile::tail, limit),
         "", 0});
    cases.push_back({"16 MiB: one attribute value", F::regular,
                     hostile::head + "<a b=\"" + std::string(limit - valid.size() - 16, 'v') + "\"/>" + hostile::tail,
                     "", 0});

    // Every file is written before the first child starts, and the texts
    // are let go: a child inherits its parent's resident memory.
    struct Prepared {
        std::string name;
        std::string path;
        std::size_t size;
    };
    const TempFolder folder;
    std::vector<Prepared> prepared;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const HostileCalibrationFile& file = cases[i];
        std::string path;
        if (file.kind == F::regular) {
            path = folder.write("case-" + std::to_string(i) + ".kracal3", file.content);
        } else if (file.kind == F::fifo) {
            path = (folder.path() / ("pipe-" + std::to_string(i))).string();
            if (mkfifo(path.c_str(), 0600) != 0) return 1;
        } else {
            path = hostile::makePath(file, folder);  // writes nothing
        }
        prepared.push_back({file.name, path, file.content.size()});
    }
    cases.clear();
    cases.shrink_to_fit();
    malloc_trim(0);

    std::printf("%-40s %10s %10s %10s %10s %8s  %s\n", "case", "file", "start", "start CPU", "peak", "peak/",
                "text shown");
    std::printf("%-40s %10s %10s %10s %10s %8s\n", "", "bytes", "worst ms", "worst ms", "MB", "size");
    const Worst baseline = measure(folder.write("none.kracal3", ""));
    std::printf("%-40s %10s %10s %10s %10.1f\n", "(a start with an empty file)", "0", "-", "-",
                static_cast<double>(baseline.peakKilobytes) / 1024.0);
    for (const Prepared& file : prepared) {
        const Worst worst = measure(file.path);
        const double peakMegabytes = static_cast<double>(worst.peakKilobytes) / 1024.0;
        const double addedMegabytes = static_cast<double>(worst.peakKilobytes - baseline.peakKilobytes) / 1024.0;
        char ratio[32] = "-";
        if (file.size >= 1024 * 1024) {
            std::snprintf(ratio, sizeof ratio, "%.1f", addedMegabytes * 1024 * 1024 / static_cast<double>(file.size));
        }
        std::string text = worst.measured.text;
        if (text.rfind(hostile::cantOpen, 0) == 0) text = hostile::cantOpen + "<path>";
        std::printf("%-40s %10zu %10.1f %10.1f %10.1f %8s  \"%s\"\n", file.name.c_str(), file.size,
                    worst.measured.wallSeconds * 1e3, worst.measured.threadCpuSeconds * 1e3, peakMegabytes, ratio,
                    text.c_str());
        std::fflush(stdout);
    }
    return 0;
}
