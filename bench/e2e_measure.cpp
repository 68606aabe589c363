/*
 * Reads CPU time and resident memory for the end-to-end benchmarks from POSIX clocks and Linux
 * /proc files. The calling process and thread are measured with per-process and per-thread CPU
 * clocks, each thread of this process through its schedstat file, another process through its stat
 * file, and memory through the VmRSS line. Every function reads fresh values on each call, so
 * callers subtract a before reading from an after reading.
 */
#include "e2e_measure.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace e2e {

namespace {

// Seconds plus nanoseconds as one double, e.g. 2 s and 500000000 ns give 2.5.
double clockSeconds(clockid_t clock) {
    timespec time{};
    clock_gettime(clock, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

}  // namespace

double processCpuSeconds() {
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

double threadCpuSeconds() {
    return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// The first schedstat number is the thread's time on a CPU in nanoseconds; the map is empty if the
// task folder cannot be opened.
std::map<pid_t, double> threadCpuSecondsById() {
    std::map<pid_t, double> threads;
    DIR* folder = opendir("/proc/self/task");
    if (folder == nullptr) return threads;
    while (dirent* entry = readdir(folder)) {
        // Skips "." and "..", whose names are not thread ids.
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/schedstat");
        unsigned long long nanoseconds = 0;
        if (in >> nanoseconds) threads[static_cast<pid_t>(std::stol(entry->d_name))] = nanoseconds / 1e9;
    }
    closedir(folder);
    return threads;
}

double otherProcessCpuSeconds(pid_t process) {
    std::ifstream in("/proc/" + std::to_string(process) + "/stat");
    std::string text;
    std::getline(in, text);
    // Fields after the command name, which is in parentheses and may hold blanks.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0.0;
    // The +2 skips the ")" and the blank after it, so the first word read is the state, field 3.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    // state is field 3; utime and stime are fields 14 and 15.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) user = std::stoull(field);
        if (number == 15) system = std::stoull(field);
    }
    // utime and stime are in clock ticks, e.g. 250 ticks at 100 per second give 2.5 s.
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long residentKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        // stol skips the blanks after "VmRSS:" and stops at " kB"; -1 means no such line.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// The kernel thread id, the same number that names the thread's folder under /proc/self/task.
pid_t currentThreadId() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

}  // namespace e2e
