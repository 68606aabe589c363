// A check the device operations run between two library calls; it may throw
// to abandon the operation (the capture thread's stop request).
#ifndef KRA64_DEVICE_BETWEEN_CALLS_H
#define KRA64_DEVICE_BETWEEN_CALLS_H

#include <functional>

namespace TavoKra {

using BetweenCalls = std::function<void()>;

// Runs the check, if one was given.
inline void runBetweenCalls(const BetweenCalls& betweenCalls) {
    if (betweenCalls) betweenCalls();
}

}  // namespace TavoKra

#endif
