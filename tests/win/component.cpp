/*
 * Steps a component every 20 ms against GetTickCount64 deadlines, either for a fixed time or until
 * a condition holds, and reads its output pins.
 */
#include "component.h"

#include <windows.h>

void Component::run(unsigned milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    do {
        step();
        Sleep(20);
    } while (GetTickCount64() < end);
    // One more step after the deadline, so the last sleep is always followed by a step.
    step();
}

bool Component::runUntil(const std::function<bool()>& done, unsigned milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        step();
        if (done()) return true;
        // The deadline is tested only after done(), so at least one step always runs and a
        // condition met on the last step still counts.
        if (GetTickCount64() >= end) return false;
        Sleep(20);
    }
}

bool Component::runUntilError(unsigned milliseconds) {
    // The error flag is read from output 8; outputs 0 to 7 are the ones anySensorNonZero scans.
    return runUntil([this] { return outputs[8] == 5.0; }, milliseconds);
}

bool Component::anySensorNonZero() const {
    for (int j = 0; j < 8; ++j) {
        if (outputs[j] != 0.0) return true;
    }
    return false;
}
