// kra64-cal on large inputs, each run a process of its own: make with a
// table of 400,000 points, the check of the file it wrote (the load that
// make repeats to verify the file), and eval of 1,000,000 values from
// standard input. For each, the best wall time of a few runs and the peak
// resident memory, beside the size of the calibration file. An argument
// names another kra64-cal to measure (an older build, say).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int runsPerCase = 3;
constexpr int tablePoints = 400000;
constexpr int evalValues = 1000000;

struct Figures {
    double bestSeconds = 1e30;
    long peakKilobytes = 0;
    int status = 0;
};

double now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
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
        figures.peakKilobytes = std::max(figures.peakKilobytes, usage.ru_maxrss);
        figures.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return figures;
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
    const Figures check = run({program, "check", file}, "");
    print("check of the file made", check, baseline, size);
    std::printf("make / check time: %.2f\n", make.bestSeconds / check.bestSeconds);
    // Into a file, as a user would keep the values.
    const std::string evaluated = std::string(folder) + "/evaluated.txt";
    const Figures eval = run({program, "eval", file, "--position", "0,0"}, values, evaluated);
    std::remove(evaluated.c_str());
    print("eval, 1,000,000 values on stdin", eval, baseline, 0);

    std::remove(table.c_str());
    std::remove(file.c_str());
    std::remove(values.c_str());
    ::rmdir(folder);
    return 0;
}
