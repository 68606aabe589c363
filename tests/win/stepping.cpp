/*
 * Steps a component as a host would: a step, then 20 ms of sleep, until a GetTickCount64 deadline.
 * runFor steps once more after the deadline, so 0 ms gives two steps. runUntil checks done() after
 * each step and before the deadline test, so a condition met on the last step still returns true.
 */
#include "stepping.h"

#include <windows.h>

void runFor(hostsim::Component& component, unsigned milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    do {
        component.step();
        Sleep(20);
    } while (GetTickCount64() < end);
    component.step();
}

bool runUntil(hostsim::Component& component, const std::function<bool()>& done, unsigned milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        component.step();
        if (done()) return true;
        if (GetTickCount64() >= end) return false;
        Sleep(20);
    }
}

bool runUntilError(hostsim::Component& component, unsigned milliseconds) {
    return runUntil(
        component, [&component] { return component.hasError() == 5.0; }, milliseconds);
}

bool anySensorNonZero(const hostsim::Component& component) {
    for (int j = 0; j < pins::sensorOutputs; ++j) {
        if (component.sensor(j) != 0.0) return true;
    }
    return false;
}
