/*
 * Launches capture threads, turning the system_error that a failed std::thread construction throws
 * into a runtime_error with a fixed text. Two counters under one mutex let tests pass a number of
 * launches and then fail a number of them.
 */
#include "capture/thread_launch.h"

#include <mutex>
#include <stdexcept>
#include <system_error>

namespace TavoKra {

namespace {

std::mutex mutex;
int launchesToPass = 0;
int launchesToFail = 0;

bool launchFails() {
    std::lock_guard<std::mutex> lock(mutex);
    if (launchesToPass > 0) {
        --launchesToPass;
        return false;
    }
    // With both counters at zero, every launch goes ahead.
    if (launchesToFail == 0) return false;
    --launchesToFail;
    return true;
}

}  // namespace

std::thread launchThread(std::function<void()> body) {
    try {
        if (launchFails()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    } catch (const std::system_error&) {
        throw std::runtime_error(threadLaunchFailedText);
    }
}

void failThreadLaunches(int count, int afterLaunches) {
    std::lock_guard<std::mutex> lock(mutex);
    launchesToPass = afterLaunches;
    launchesToFail = count;
}

}  // namespace TavoKra
