// One capture thread's device session, as the threads around it see it: when
// it has ended, how long its current library call has taken, and when it was
// asked to stop. Shared by the thread, its Capture and any thread that must
// not open the device before this one has closed it.
#ifndef KRA64_CAPTURE_SESSION_H
#define KRA64_CAPTURE_SESSION_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace TavoKra {

class Session {
public:
    using Clock = std::chrono::steady_clock;

    // How long anyone waits for a session to end once it was asked to stop,
    // and how long one library call may take, before the thread counts as
    // stuck: past that it is left behind.
    static constexpr std::chrono::milliseconds answerBound{2000};

    // The first request fixes the time by which the session should end.
    void requestStop(Clock::time_point now = Clock::now());
    // The thread's last act: the device is closed (or was never opened).
    void markEnded();

    bool ended() const;
    // Asked to stop more than answerBound ago and still running.
    bool leftBehind(Clock::time_point now = Clock::now()) const;
    // Waits until the session has ended or is left behind; true if it ended.
    // With `slowCallAllowed` a session in a call that may still take longer
    // (a connect) is waited for until that call's own bound too: a thread
    // that waits to open the device after it can afford that, a host thread
    // cannot.
    bool waitEnded(bool slowCallAllowed = false) const;

    // The thread is about to make library calls; `allowance` beyond
    // answerBound for a call known to take longer (a network connect).
    void callStarting(std::chrono::milliseconds allowance = std::chrono::milliseconds(0));
    // The thread waits, in no library call.
    void callsDone();
    // One library call has been in progress for longer than it may.
    bool stuck(Clock::time_point now = Clock::now()) const;

private:
    mutable std::mutex mutex;
    mutable std::condition_variable endedChanged;
    bool hasEnded = false;
    std::optional<Clock::time_point> stopDeadline;
    // Clock ticks by which the call in progress should have returned; 0 while
    // the thread is in no call. Written by the thread alone, read by steps.
    std::atomic<int64_t> callDeadline{0};
};

}  // namespace TavoKra

#endif
