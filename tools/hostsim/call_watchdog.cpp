#include "hostsim/call_watchdog.h"

#include "cli/number_text.h"
#include "hostsim/exit_status.h"
#include "terminal/terminal.h"

#include <cstdio>
#include <cstdlib>

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace hostsim {

namespace {

int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CallWatchdog::CallWatchdog(std::chrono::milliseconds timeout) : timeout(timeout) {
    thread = std::thread([this] { watch(); });
}

CallWatchdog::~CallWatchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        ending = true;
    }
    wake.notify_all();
    thread.join();
}

CallWatchdog::Call::Call(CallWatchdog& watchdog, const char* entryPoint, int component) : watchdog(watchdog) {
    watchdog.callName.store(entryPoint);
    watchdog.callComponent.store(component);
    watchdog.callStarted.store(nowNanoseconds());
}

CallWatchdog::Call::~Call() {
    watchdog.callStarted.store(0);
}

void CallWatchdog::watch() {
#if !defined(_WIN32)
    // Ctrl-C and SIGTERM go to the main thread, which watches for them
    // between steps. A thread that only waits on a condition variable must
    // not take them: ThreadSanitizer holds a signal back until the thread
    // that caught it enters one of its interceptors, which this one may
    // never do.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
#endif
    const int64_t limit = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    std::unique_lock<std::mutex> lock(mutex);
    while (!wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return ending; })) {
        const int64_t started = callStarted.load();
        if (started != 0 && nowNanoseconds() - started > limit) {
            terminal::restoreTerminalNow();
            std::fprintf(stderr, "kra64-host: %s of component %d has not returned after %s s; giving up\n",
                         callName.load(), callComponent.load(),
                         cli::fixedText(static_cast<double>(limit) / 1e9, 1).c_str());
            std::fflush(stderr);
            std::_Exit(exitCallTimeout);
        }
    }
}

}  // namespace hostsim
