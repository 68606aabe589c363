/*
 * Keeps the ended flag under the session's mutex and wakes every waiter when it is set; waitEnded
 * gives up early only when the session's own call is past its bound, not while the session is only
 * held up by an earlier one.
 */
#include "capture/session.h"

#include <algorithm>

namespace TavoKra {

void Session::markEnded() {
    std::lock_guard<std::mutex> lock(mutex);
    hasEnded = true;
    // With the deadline at noCall, an ended session can never count as stuck.
    callDeadline.store(noCall);
    endedChanged.notify_all();
}

bool Session::ended() const {
    std::lock_guard<std::mutex> lock(mutex);
    return hasEnded;
}

bool Session::waitEnded(std::chrono::steady_clock::time_point until) const {
    std::unique_lock<std::mutex> lock(mutex);
    while (!hasEnded) {
        if ((stuck() && !heldUp.load()) || std::chrono::steady_clock::now() >= until) return false;
        // The call may pass its bound meanwhile: looked at again each tick.
        endedChanged.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                        until - std::chrono::steady_clock::now(), RunningClock::tickInterval));
    }
    return true;
}

}  // namespace TavoKra
