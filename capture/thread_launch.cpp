#include "capture/thread_launch.h"

#include <atomic>
#include <stdexcept>
#include <system_error>

namespace TavoKra {

namespace {

std::atomic<int> launchesToFail{0};

}  // namespace

std::thread launchThread(std::function<void()> body) {
    try {
        int failing = launchesToFail.load();
        while (failing > 0 && !launchesToFail.compare_exchange_weak(failing, failing - 1)) {
        }
        if (failing > 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    } catch (const std::system_error&) {
        throw std::runtime_error(threadLaunchFailedText);
    }
}

void failThreadLaunches(int count) {
    launchesToFail.store(count);
}

}  // namespace TavoKra
