#include "capture/session.h"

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

bool Session::waitEnded() const {
    std::unique_lock<std::mutex> lock(mutex);
    // A session nobody asked to stop gets the bound from now.
    const Clock::time_point deadline = stopDeadline ? *stopDeadline : Clock::now() + answerBound;
    return endedChanged.wait_until(lock, deadline, [this] { return hasEnded; });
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
