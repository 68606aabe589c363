// One capture thread's device session, as the threads around it see it: the
// device it is for, whether it was asked to stop and has ended, and by when
// its current library call should have returned. Shared by the thread, its
// Capture and the threads that must not open the device before this one has
// closed it.
//
// Times are running times (RunningClock): a call is stuck only once the
// process has been running for its whole bound beside it.
#ifndef KRA64_CAPTURE_SESSION_H
#define KRA64_CAPTURE_SESSION_H

#include "capture/running_clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

namespace TavoKra {

class Session {
public:
    using Duration = RunningClock::Duration;

    // How long one library call may take before the device counts as one
    // that stopped answering, and the longest a host call waits for a
    // session to end.
    static constexpr Duration answerBound{2000};

    // `device`: the bus and address, which name the device among all
    // sessions of the process.
    explicit Session(std::string device) : device(std::move(device)) {}

    const std::string device;

    void requestStop() { stopAsked.store(true); }
    bool stopRequested() const { return stopAsked.load(); }
    // The thread's last act: the device is closed (or was never opened).
    void markEnded();
    bool ended() const;

    // The thread is about to make a library call; `allowance` beyond
    // answerBound for a call known to take longer (a network connect).
    void callStarting(Duration allowance = Duration::zero()) {
        heldUp.store(false, std::memory_order_relaxed);
        callDeadline.store((RunningClock::now() + answerBound + allowance).count(), std::memory_order_relaxed);
    }
    // The thread is in no library call.
    void callsDone() {
        heldUp.store(false, std::memory_order_relaxed);
        callDeadline.store(noCall, std::memory_order_relaxed);
    }
    // The thread waits for `earlier` to end: it is held up as long as that
    // session's call, and counts as stuck when that call does.
    void heldUpBy(const Session& earlier) {
        heldUp.store(true, std::memory_order_relaxed);
        callDeadline.store(earlier.callDeadline.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    // A library call (its own, or one it waits for) is past its bound: two
    // atomic loads.
    bool stuck() const { return RunningClock::now().count() > callDeadline.load(std::memory_order_relaxed); }

    // Waits until the session has ended, its own current call is past its
    // bound, or `until` (a real time) has passed; true if it ended.
    bool waitEnded(std::chrono::steady_clock::time_point until) const;

private:
    static constexpr int64_t noCall = std::numeric_limits<int64_t>::max();

    std::atomic<bool> stopAsked{false};
    // The thread is in no call of its own: it waits for an earlier session.
    std::atomic<bool> heldUp{false};
    mutable std::mutex mutex;
    mutable std::condition_variable endedChanged;
    bool hasEnded = false;
    // Running time in milliseconds by which the call in progress should have
    // returned; noCall while the thread is in no call. Written by the thread
    // alone.
    std::atomic<int64_t> callDeadline{noCall};
};

}  // namespace TavoKra

#endif
