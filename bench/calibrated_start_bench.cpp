// CSimStart with a calibration file against the plain implementation of the
// same start: a straightforward loader (plain_calibration_loader.h) followed
// by a start without a file, which is the rest of the work. Both run side by
// side, round after round, in this one process with the same files, so that
// a loaded machine stretches both alike; each figure is the median of its
// rounds. The files are written as kra64-cal writes them: 64 curves of 10 to
// 5,000 points. The load alone is compared the same way.
//
//     calibrated_start_bench [rounds factor [points per curve]]
#include "host/entry_points.h"
#include "host/module_config.h"

#include "calibration/frame_calibrator.h"
#include "fake_tavokra.h"
#include "plain_calibration_loader.h"
#include "test_blocks.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

std::FILE* errorStream = stderr;

double now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The layout kra64-cal make writes: a declaration, two blanks of indent a
// level, one element a line.
std::string toolFile(int pointsPerCurve) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<calibration unit=\"N\" enableMode=\"0\">\n"
        "  <customSelected />\n  <columns>\n";
    char line[96];
    for (int c = 0; c < 8; ++c) {
        text += "    <column sensitivity=\"31\">\n";
        for (int r = 0; r < 8; ++r) {
            text += "      <row>\n";
            for (int i = 0; i < pointsPerCurve; ++i) {
                std::snprintf(line, sizeof line, "        <point x=\"%g\" y=\"%g\" />\n", i * 0.0625,
                              i * (1.5 + 0.25 * c) + r);
                text += line;
            }
            text += "      </row>\n";
        }
        text += "    </column>\n";
    }
    return text + "  </columns>\n</calibration>\n";
}

// One CSimStart of a block naming path (or none), timed; the stop after it
// is not.
double timedStart(const std::string& path) {
    fake::reset();
    hostsim::UserBlock block = configuredBlock(true, "", path);
    const double begin = now();
    CSimStart(nullptr, nullptr, block.data());
    const double seconds = now() - begin;
    if (block.record().hasError != 0) {
        std::fprintf(errorStream, "calibrated_start_bench: the start failed: %s\n", block.record().errorMessage);
        std::exit(1);
    }
    CSimStop(nullptr, nullptr, block.data());
    return seconds;
}

double timedPlainLoad(const std::string& path, std::size_t expectedPoints) {
    const double begin = now();
    plain::Calibration calibration;
    calibration.load(path);
    const double seconds = now() - begin;
    if (calibration.pointCount() != expectedPoints) {
        std::fprintf(errorStream, "calibrated_start_bench: the plain loader lost points\n");
        std::exit(1);
    }
    return seconds;
}

double timedLoad(const std::string& path, int pointsPerCurve) {
    const double begin = now();
    TavoKra::FrameCalibrator calibrator;
    calibrator.load(path);
    const double seconds = now() - begin;
    if (calibrator.pointCount(7, 7) != static_cast<std::size_t>(pointsPerCurve)) {
        std::fprintf(errorStream, "calibrated_start_bench: the loader lost points\n");
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const double roundsFactor = argc > 1 ? std::atof(argv[1]) : 1.0;
    // The module's debug lines ("PL: ...") go to standard error on Linux: a
    // line each stop, so they are let go.
    std::fflush(stderr);
    const int errors = dup(2);
    const int nothing = open("/dev/null", O_WRONLY);
    if (errors < 0 || nothing < 0 || dup2(nothing, 2) < 0) return 1;
    close(nothing);
    errorStream = fdopen(errors, "w");
    initDefaultConfig();
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kra64-start-bench-" + std::to_string(std::random_device()()) + ".kracal3"))
                                 .string();
    struct Size {
        int pointsPerCurve;
        int rounds;
    };
    const Size sizes[] = {{0, 400}, {10, 300}, {100, 100}, {1000, 30}, {5000, 5}};
    std::printf("%-18s %10s %11s %11s %8s %11s %11s %8s\n", "64 curves of", "file", "CSimStart", "plain", "start/",
                "load", "plain load", "load/");
    std::printf("%-18s %10s %11s %11s %8s %11s %11s %8s\n", "", "bytes", "ms", "ms", "plain", "ms", "ms", "plain");
    for (const Size& size : sizes) {
        if (argc > 2 && size.pointsPerCurve != std::atoi(argv[2])) continue;
        const std::string text = toolFile(size.pointsPerCurve);
        std::ofstream(path, std::ios::binary) << text;
        const std::size_t points = 64 * static_cast<std::size_t>(size.pointsPerCurve);
        const int rounds = std::max(3, static_cast<int>(size.rounds * roundsFactor));
        std::vector<double> start, plainStart, load, plainLoad;
        // One untimed round of each first: caches, the allocator's pages.
        timedStart(path);
        timedPlainLoad(path, points);
        for (int round = 0; round < rounds; ++round) {
            start.push_back(timedStart(path));
            plainStart.push_back(timedPlainLoad(path, points) + timedStart(""));
            load.push_back(timedLoad(path, size.pointsPerCurve));
            plainLoad.push_back(timedPlainLoad(path, points));
        }
        const double s = median(start), ps = median(plainStart), l = median(load), pl = median(plainLoad);
        std::printf("%-18d %10zu %11.3f %11.3f %8.2f %11.3f %11.3f %8.2f\n", size.pointsPerCurve, text.size(), s * 1e3,
                    ps * 1e3, s / ps, l * 1e3, pl * 1e3, l / pl);
        std::fflush(stdout);
    }
    std::remove(path.c_str());
    return 0;
}
