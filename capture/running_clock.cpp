#include "capture/running_clock.h"

#include <new>
#include <thread>

namespace TavoKra {

std::atomic<int64_t> RunningClock::time{0};
std::atomic<bool> RunningClock::manual{false};

namespace {

// The ticker and its users. Made on first use and never destroyed: at
// process exit the system may have ended the ticker already, and nothing
// may wait for it then.
struct Ticker {
    std::mutex mutex;
    std::condition_variable wake;
    int users = 0;
    // Moves on whenever a ticker is launched or let go: a ticker runs while
    // its own generation is current.
    uint64_t generation = 0;
    std::thread thread;
};

Ticker& ticker() {
    // In static storage, not on the heap: nothing to free when the module
    // is unloaded, and no destructor to run at exit.
    alignas(Ticker) static unsigned char storage[sizeof(Ticker)];
    static Ticker* const instance = new (storage) Ticker();
    return *instance;
}

void tickWhileCurrent(Ticker& self, uint64_t generation, const std::atomic<bool>& manual) {
    using Steady = std::chrono::steady_clock;
    auto last = Steady::now();
    std::unique_lock<std::mutex> lock(self.mutex);
    while (self.generation == generation) {
        self.wake.wait_for(lock, RunningClock::tickInterval);
        const auto now = Steady::now();
        if (!manual.load(std::memory_order_relaxed))
            RunningClock::tick(std::chrono::duration_cast<RunningClock::Duration>(now - last));
        last = now;
    }
}

}  // namespace

void RunningClock::tick(Duration elapsed) {
    const Duration added = std::clamp(elapsed, Duration::zero(), longestTick);
    time.fetch_add(added.count(), std::memory_order_relaxed);
}

RunningClock::User::User() {
    Ticker& self = ticker();
    std::lock_guard<std::mutex> lock(self.mutex);
    if (self.users > 0) {
        ++self.users;
        return;
    }
    const uint64_t generation = ++self.generation;
    // Throws before anything counts if the thread cannot be made.
    self.thread = std::thread([&self, generation] { tickWhileCurrent(self, generation, manual); });
    self.users = 1;
}

RunningClock::User::~User() {
    Ticker& self = ticker();
    std::thread ending;
    {
        std::lock_guard<std::mutex> lock(self.mutex);
        if (--self.users > 0) return;
        ++self.generation;
        ending = std::move(self.thread);
        self.wake.notify_all();
    }
    // Within one tick: the ticker makes no call that could hold it. Joined
    // so that no thread runs the module's code once nothing uses it.
    if (ending.joinable()) ending.join();
}

RunningClock::ManualTime::ManualTime() {
    manual.store(true);
}

RunningClock::ManualTime::~ManualTime() {
    manual.store(false);
}

}  // namespace TavoKra
