#include "component.h"

#include <windows.h>

void Component::run(unsigned milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    do {
        step();
        Sleep(20);
    } while (GetTickCount64() < end);
    step();
}

bool Component::runUntilError(unsigned milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        step();
        if (outputs[8] == 5.0) return true;
        if (GetTickCount64() >= end) return false;
        Sleep(20);
    }
}

bool Component::anySensorNonZero() const {
    for (int j = 0; j < 8; ++j) {
        if (outputs[j] != 0.0) return true;
    }
    return false;
}
