/*
 * Stop requests are counted in a lock-free atomic that the signal or console handler increments.
 * The first request records the monotonic time. The second prints a note once. Any later request
 * that comes forcedExitAfterSeconds or more after the first restores the terminal and ends the
 * process at once. stopRequested only reads the count, for the run to poll. The handler path uses
 * only atomics and raw writes to standard error.
 */
#include "hostsim/stop_request.h"

#include "hostsim/exit_status.h"
#include "terminal/terminal.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <time.h>
#include <unistd.h>
#endif

namespace hostsim {

namespace {

// Written from a signal handler: lock-free by the static assertions below.
std::atomic<int> requests{0};
// Milliseconds of the monotonic clock at the first request.
std::atomic<int64_t> firstRequest{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may touch it");
static_assert(std::atomic<int64_t>::is_always_lock_free, "a signal handler may touch it");

const char forcedExitText[] =
    "\nkra64-host: stopping has taken more than 3 s; ending at once, without waiting for CSimStop\n";
const char stillStoppingText[] = "\nkra64-host: stopping every component; ask again after 3 s to end at once\n";
static_assert(forcedExitAfterSeconds == 3, "the texts name the time");

#if defined(_WIN32)

int64_t nowMilliseconds() {
    return static_cast<int64_t>(GetTickCount64());
}

void writeError(const char* text, std::size_t length) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length), &written, nullptr);
}

#else

// Async-signal-safe, as clock_gettime and write are.
int64_t nowMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds to whole milliseconds: 5 s and 123456789 ns give 5123.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void writeError(const char* text, std::size_t length) {
    // The result is ignored because a handler has nothing to fall back on if the write fails.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, length);
}

#endif

void onRequest() {
    // fetch_add returns the count before this request, so exactly one caller sees 0 and records
    // the time.
    const int earlier = requests.fetch_add(1);
    if (earlier == 0) {
        firstRequest.store(nowMilliseconds());
        return;
    }
    // With the first request at 10000 ms, a request at 12500 only warns (when it is the second),
    // while one at 13000 exits.
    if (nowMilliseconds() - firstRequest.load() >= forcedExitAfterSeconds * 1000) {
        terminal::restoreTerminalNow();
        writeError(forcedExitText, sizeof forcedExitText - 1);
#if defined(_WIN32)
        // These exits skip destructors and atexit handlers, so no CSimStop runs; the terminal is
        // restored first because nothing after this point will do it.
        std::_Exit(exitForcedStop);
#else
        _exit(exitForcedStop);
#endif
    }
    // Said once: a held-down Ctrl-C must not flood the terminal.
    if (earlier == 1) writeError(stillStoppingText, sizeof stillStoppingText - 1);
}

#if defined(_WIN32)

BOOL WINAPI onConsoleEvent(DWORD event) {
    // Other events return FALSE so the next handler in the chain deals with them; TRUE keeps the
    // default handler from ending the process.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    onRequest();
    return TRUE;
}

#else

void onSignal(int) {
    // clock_gettime and write may set errno, and the interrupted code may be about to read it.
    const int savedErrno = errno;
    onRequest();
    errno = savedErrno;
}

#endif

}  // namespace

void installStopRequestHandlers() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onSignal;
    // SA_RESTART resumes interrupted system calls instead of failing them with EINTR; the empty
    // mask blocks no further signals while the handler runs.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

bool stopRequested() {
    return requests.load() > 0;
}

}  // namespace hostsim
