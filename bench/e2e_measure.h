// What the end-to-end benchmarks measure: CPU time of this process, of its
// threads and of a child, and resident memory.
#ifndef KRA64_BENCH_E2E_MEASURE_H
#define KRA64_BENCH_E2E_MEASURE_H

#include <sys/types.h>
#include <cstdint>
#include <map>

namespace e2e {

// CPU seconds of the whole process and of the calling thread.
double processCpuSeconds();
double threadCpuSeconds();

// CPU seconds of every thread of this process by thread id, from the
// scheduler's nanosecond counters.
std::map<pid_t, double> threadCpuSecondsById();

// CPU seconds of another process (user and system time).
double otherProcessCpuSeconds(pid_t process);

// Resident memory of this process in KiB (VmRSS).
long residentKiB();

pid_t currentThreadId();

}  // namespace e2e

#endif
