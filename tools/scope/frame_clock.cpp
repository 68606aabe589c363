#include "scope/frame_clock.h"

namespace scope {

double FrameClock::place(uint32_t counter) {
    if (!started) {
        started = true;
    } else {
        // Modulo 2^32: the counter wraps as the device's does.
        const uint32_t step = counter - lastCounter;
        if (step >= 1 && step < (uint32_t{1} << 31)) {
            frameNumber += step;
            lost += step - 1;
        } else {
            frameNumber += 1;
        }
    }
    lastCounter = counter;
    return static_cast<double>(frameNumber) / frameRate;
}

}  // namespace scope
