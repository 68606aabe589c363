// The process's own running time: a clock that advances while the process
// runs, and hardly at all while it is paused (a debugger, SIGSTOP, a
// suspended virtual machine) or while its threads wait for a core.
//
// A ticker thread adds the time since its last tick, but never more than
// longestTick per tick: a pause of any length counts as one longestTick. So
// a library call that has taken a while by this clock has had the process
// running beside it all that while; a single jump of the wall clock never
// makes it look stuck.
//
// Reading the time is one atomic load. Tests take the ticker's place with
// ManualTime and tick by hand.
#ifndef KRA64_CAPTURE_RUNNING_CLOCK_H
#define KRA64_CAPTURE_RUNNING_CLOCK_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace TavoKra {

class RunningClock {
public:
    using Duration = std::chrono::milliseconds;

    static constexpr Duration tickInterval{10};
    static constexpr Duration longestTick{100};

    // The running time so far.
    static Duration now() { return Duration(time.load(std::memory_order_relaxed)); }
    // What one tick adds: `elapsed`, at most longestTick.
    static void tick(Duration elapsed);

    // The ticker runs while at least one User lives (every Capture holds
    // one); it is never in a library call, so letting it go takes at most
    // one tick.
    class User {
    public:
        User();
        ~User();
        User(const User&) = delete;
        User& operator=(const User&) = delete;
    };

    // While one lives, the ticker leaves the time alone and only tick()
    // moves it: for tests of what the module does as time passes.
    class ManualTime {
    public:
        ManualTime();
        ~ManualTime();
        ManualTime(const ManualTime&) = delete;
        ManualTime& operator=(const ManualTime&) = delete;
    };

    // Waits on `wake` (with `lock` on its mutex) until `done()` or until the
    // running time reaches `until`; true if `done()`.
    template <typename Predicate>
    static bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, Duration until,
                          Predicate done) {
        while (!done()) {
            const Duration left = until - now();
            if (left <= Duration::zero()) return false;
            // The running time never runs ahead of the real time, so the
            // wait is looked at again when it might have passed; by hand,
            // soon after each tick.
            wake.wait_for(lock, manual.load(std::memory_order_relaxed) ? Duration(1) : left);
        }
        return true;
    }

private:
    static std::atomic<int64_t> time;
    static std::atomic<bool> manual;
};

}  // namespace TavoKra

#endif
