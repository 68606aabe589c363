// Launching a capture thread, with the system's refusal made a fixed text.
// Tests make launches fail as a process out of threads or address space
// does.
#ifndef KRA64_CAPTURE_THREAD_LAUNCH_H
#define KRA64_CAPTURE_THREAD_LAUNCH_H

#include <functional>
#include <thread>

namespace TavoKra {

constexpr const char* threadLaunchFailedText = "The capture thread could not be started.";

// Throws std::runtime_error with threadLaunchFailedText when the system
// makes no thread.
std::thread launchThread(std::function<void()> body);

// For tests: after `afterLaunches` more launches, the next `count` fail.
void failThreadLaunches(int count, int afterLaunches = 0);

}  // namespace TavoKra

#endif
