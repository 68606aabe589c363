#include "capture/session.h"

#include <algorithm>

namespace TavoKra {

void Session::requestStop(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!stopDeadline) stopDeadline = now + answerBound;
}

void Session::markEnded() {
    std::lock_guard<std::mutex> lock(mutex);
    hasEnded = true;
    callDeadline.store(0);
    endedChanged.notify_all();
}

bool Session::ended() const {
    std::lock_guard<std::mutex> lock(mutex);
    return hasEnded;
}

bool Session::leftBehind(Clock::time_point now) const {
    std::lock_guard<std::mutex> lock(mutex);
    return !hasEnded && stopDeadline && now >= *stopDeadline;
}

bool Session::waitEnded(bool slowCallAllowed) const {
    std::unique_lock<std::mutex> lock(mutex);
    // A session nobody asked to stop gets the bound from now.
    const Clock::time_point stopBound = stopDeadline ? *stopDeadline : Clock::now() + answerBound;
    while (!hasEnded) {
        Clock::time_point until = stopBound;
        const int64_t call = callDeadline.load(std::memory_order_relaxed);
        // The thread moves from call to call without telling: looked at
        // again once the bound known now has passed.
        if (slowCallAllowed && call != 0) until = std::max(until, Clock::time_point(Clock::duration(call)));
        if (Clock::now() >= until) return false;
        endedChanged.wait_until(lock, until);
    }
    return true;
}

void Session::callStarting(std::chrono::milliseconds allowance) {
    const Clock::time_point deadline = Clock::now() + answerBound + allowance;
    callDeadline.store(deadline.time_since_epoch().count(), std::memory_order_relaxed);
}

void Session::callsDone() {
    callDeadline.store(0, std::memory_order_relaxed);
}

bool Session::stuck(Clock::time_point now) const {
    const int64_t deadline = callDeadline.load(std::memory_order_relaxed);
    return deadline != 0 && now.time_since_epoch().count() > deadline;
}

}  // namespace TavoKra
