// A component stepped in real time, as a running host steps it.
#ifndef KRA64_TESTS_WIN_STEPPING_H
#define KRA64_TESTS_WIN_STEPPING_H

#include "hostsim/component.h"

#include <functional>

// Steps every 20 ms for the given time.
void runFor(hostsim::Component& component, unsigned milliseconds);
// Steps every 20 ms until done() holds or the time is up.
bool runUntil(hostsim::Component& component, const std::function<bool()>& done, unsigned milliseconds);
// Steps until the output "HasError" shows 5.0 or the time is up.
bool runUntilError(hostsim::Component& component, unsigned milliseconds);
bool anySensorNonZero(const hostsim::Component& component);

#endif
