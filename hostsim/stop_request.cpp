#include "hostsim/stop_request.h"

#include <atomic>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace hostsim {

namespace {

// Written from a signal handler: lock-free by the static assertion below.
std::atomic<int> requests{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may touch it");

// The exit status of a process ended by a second request.
constexpr int forcedExitStatus = 130;

#if defined(_WIN32)

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    if (requests.fetch_add(1) > 0) std::_Exit(forcedExitStatus);
    return TRUE;
}

#else

void onSignal(int) {
    if (requests.fetch_add(1) > 0) _exit(forcedExitStatus);
}

#endif

}  // namespace

void installStopRequestHandlers() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

bool stopRequested() {
    return requests.load() > 0;
}

}  // namespace hostsim
