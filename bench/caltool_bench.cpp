// kra64-cal on large inputs, each run a process of its own: make with a
// table of 400,000 points, the check of the file it wrote (the load that
// make repeats to verify the file), and eval of 1,000,000 values from
// standard input. For each, the best wall time of a few runs and the peak
// resident memory, beside the size of the calibration file. An argument
// names another kra64-cal to measure (an older build, say).
//
// make and eval are also measured against their floors, written here and
// run in this process between the runs of the program, best of as many
// (wall time, and apart from it the processor time, which a busy machine
// disturbs less):
// for make, reading the table, parsing its points and printing the bytes
// of the file make writes; for eval, reading the values, parsing them,
// evaluating the curve and printing the lines eval prints. Each floor's
// output is compared with the program's, byte for byte.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "calibration/frame_calibrator.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int runsPerCase = 5;
constexpr int tablePoints = 400000;
constexpr int evalValues = 1000000;

struct Figures {
    double bestSeconds = 1e30;
    double bestCpuSeconds = 1e30;  // user and system time
    long peakKilobytes = 0;
    int status = 0;
};

double now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

// User and system time of this process so far.
double cpuNow() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the program with the arguments, standard input from `input` (or
// /dev/null) and standard output to `output` (or /dev/null).
Figures run(const std::vector<std::string>& arguments, const std::string& input, const std::string& output = "") {
    Figures figures;
    for (int i = 0; i < runsPerCase; ++i) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const double start = now();
        pid_t child = 0;
        if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "cannot run %s\n", argv[0]);
            std::exit(1);
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        figures.bestSeconds = std::min(figures.bestSeconds, now() - start);
        figures.bestCpuSeconds = std::min(figures.bestCpuSeconds, seconds(usage.ru_utime) + seconds(usage.ru_stime));
        figures.peakKilobytes = std::max(figures.peakKilobytes, usage.ru_maxrss);
        figures.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return figures;
}

std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

// The shortest text that reads back as the float.
void appendFloat(std::string& text, float value) {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

double parseDouble(const char*& p, const char* end) {
    double value = 0.0;
    p = std::from_chars(p, end, value).ptr;
    return value;
}

struct TablePoint {
    float x;
    float y;
};

// make's floor: the table read and parsed, each position's points ordered
// as the file lists them (by x; among equal x, the table's last first), and
// the document printed in make's layout.
void makeFloor(const std::string& table, const std::string& output) {
    const std::string text = fileText(table);
    std::vector<TablePoint> curves[64];
    const char* p = text.data();
    const char* const end = p + text.size();
    p = static_cast<const char*>(std::memchr(p, '\n', text.size())) + 1;  // the header
    while (p < end) {
        int row = 0;
        int column = 0;
        p = std::from_chars(p, end, row).ptr + 1;
        p = std::from_chars(p, end, column).ptr + 1;
        const float x = static_cast<float>(parseDouble(p, end));
        ++p;
        const float y = static_cast<float>(parseDouble(p, end));
        ++p;
        curves[row * 8 + column].push_back(TablePoint{x, y});
    }
    std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<calibration unit=\"N\" enableMode=\"0\">\n"
        "  <customSelected />\n  <columns>\n";
    for (int c = 0; c < 8; ++c) {
        int rows = 0;
        for (int r = 0; r < 8; ++r) {
            if (!curves[r * 8 + c].empty()) rows = r + 1;
        }
        if (rows == 0) {
            document += "    <column sensitivity=\"31\" />\n";
            continue;
        }
        document += "    <column sensitivity=\"31\">\n";
        for (int r = 0; r < rows; ++r) {
            std::vector<TablePoint>& curve = curves[r * 8 + c];
            if (curve.empty()) {
                document += "      <row />\n";
                continue;
            }
            std::reverse(curve.begin(), curve.end());
            std::stable_sort(curve.begin(), curve.end(),
                             [](const TablePoint& l, const TablePoint& r) { return l.x < r.x; });
            document += "      <row>\n";
            for (const TablePoint& point : curve) {
                document += "        <point x=\"";
                appendFloat(document, point.x);
                document += "\" y=\"";
                appendFloat(document, point.y);
                document += "\" />\n";
            }
            document += "      </row>\n";
        }
        document += "    </column>\n";
    }
    document += "  </columns>\n</calibration>\n";
    writeFile(output, document);
}

// eval's floor: the values read and parsed, each evaluated by the curve and
// printed with it.
void evalFloor(const TavoKra::CalibrationCurve& curve, const std::string& values, const std::string& output) {
    const std::string text = fileText(values);
    std::string printed;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const float raw = static_cast<float>(parseDouble(p, end));
        ++p;
        appendFloat(printed, raw);
        printed += '\t';
        appendFloat(printed, curve.evaluate(raw));
        printed += '\n';
    }
    writeFile(output, printed);
}

struct FloorFigures {
    double bestSeconds = 1e30;
    double bestCpuSeconds = 1e30;
};

template <typename Floor>
FloorFigures bestOf(Floor floor) {
    FloorFigures best;
    for (int i = 0; i < runsPerCase; ++i) {
        const double start = now();
        const double cpuStart = cpuNow();
        floor();
        best.bestCpuSeconds = std::min(best.bestCpuSeconds, cpuNow() - cpuStart);
        best.bestSeconds = std::min(best.bestSeconds, now() - start);
    }
    return best;
}

// On a busy machine a process also waits for a processor: the time it was
// given is the steadier figure, so both ratios are shown.
void printRatio(const char* what, const Figures& program, const FloorFigures& floor) {
    std::printf("%-34s %10.2f   (processor time: %.1f / %.1f ms = %.2f)\n", what,
                program.bestSeconds / floor.bestSeconds, program.bestCpuSeconds * 1e3, floor.bestCpuSeconds * 1e3,
                program.bestCpuSeconds / floor.bestCpuSeconds);
}

long fileSize(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : 0;
}

void print(const char* what, const Figures& figures, const Figures& baseline, long size) {
    const double addedBytes = static_cast<double>(figures.peakKilobytes - baseline.peakKilobytes) * 1024.0;
    std::printf("%-34s %10.1f %10.1f %10.1f %6d\n", what, figures.bestSeconds * 1e3,
                static_cast<double>(figures.peakKilobytes) / 1024.0,
                size > 0 ? addedBytes / static_cast<double>(size) : 0.0, figures.status);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : KRA64_CAL_PATH;
    char folderTemplate[] = "/tmp/kra64-caltool-bench-XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (folder == nullptr) return 1;
    const std::string table = std::string(folder) + "/table.csv";
    const std::string file = std::string(folder) + "/made.kracal3";
    const std::string values = std::string(folder) + "/values.txt";

    // Written piece by piece, so that this process stays small: a spawned
    // child's peak counts what the parent held.
    if (std::FILE* out = std::fopen(table.c_str(), "w")) {
        std::fprintf(out, "row,column,x,y\n");
        for (int i = 0; i < tablePoints; ++i) {
            std::fprintf(out, "%d,%d,%.6f,%.6f\n", i % 8, (i / 8) % 8, (i / 64) * 0.0625, (i / 64) * 1.5 + i % 64);
        }
        std::fclose(out);
    }
    if (std::FILE* out = std::fopen(values.c_str(), "w")) {
        for (int i = 0; i < evalValues; ++i) std::fprintf(out, "%.4f\n", (i % 100000) * 0.004);
        std::fclose(out);
    }

    std::printf("%-34s %10s %10s %10s %6s\n", "kra64-cal", "best ms", "peak MB", "added/", "exit");
    std::printf("%-34s %10s %10s %10s %6s\n", "", "", "", "file", "status");
    const Figures baseline = run({program, "--help"}, "");
    print("--help (the program alone)", baseline, baseline, 0);
    const Figures make = run({program, "make", table, "-o", file}, "");
    const long size = fileSize(file);
    std::printf("(the file: %d points, %ld bytes)\n", tablePoints, size);
    print("make, 400,000 points", make, baseline, size);
    const std::string floorFile = std::string(folder) + "/floor.kracal3";
    const FloorFigures makeFloorFigures = bestOf([&] { makeFloor(table, floorFile); });
    std::printf("%-34s %10.1f   (%s)\n", "  its floor: parse and print", makeFloorFigures.bestSeconds * 1e3,
                fileText(floorFile) == fileText(file) ? "the same bytes" : "OTHER BYTES THAN MAKE'S");
    printRatio("  make / floor", make, makeFloorFigures);
    std::remove(floorFile.c_str());
    const Figures check = run({program, "check", file}, "");
    print("check of the file made", check, baseline, size);
    std::printf("make / check time: %.2f\n", make.bestSeconds / check.bestSeconds);
    // Into a file, as a user would keep the values.
    const std::string evaluated = std::string(folder) + "/evaluated.txt";
    const Figures eval = run({program, "eval", file, "--position", "0,0"}, values, evaluated);
    print("eval, 1,000,000 values on stdin", eval, baseline, 0);
    TavoKra::FrameCalibrator calibrator;
    calibrator.load(file);
    const std::string floorValues = std::string(folder) + "/floor.txt";
    const FloorFigures evalFloorFigures = bestOf([&] { evalFloor(calibrator.curve(0, 0), values, floorValues); });
    std::printf("%-34s %10.1f   (%s)\n", "  its floor: parse, evaluate, print", evalFloorFigures.bestSeconds * 1e3,
                fileText(floorValues) == fileText(evaluated) ? "the same bytes" : "OTHER BYTES THAN EVAL'S");
    printRatio("  eval / floor", eval, evalFloorFigures);
    std::remove(floorValues.c_str());
    std::remove(evaluated.c_str());

    std::remove(table.c_str());
    std::remove(file.c_str());
    std::remove(values.c_str());
    ::rmdir(folder);
    return 0;
}
