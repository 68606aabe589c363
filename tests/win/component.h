// One component instance as the host drives it: its block, its pin arrays
// and its output text table.
#ifndef KRA64_TESTS_WIN_COMPONENT_H
#define KRA64_TESTS_WIN_COMPONENT_H

#include "host_block.h"
#include "module_api.h"

#include <functional>
#include <string>

struct Component {
    ModuleApi& api;
    HostBlock block;
    double inputs[9] = {8, 31, 31, 31, 31, 31, 31, 31, 31};
    double outputs[10] = {};
    char* texts[10] = {};

    Component(ModuleApi& module, HostBlock b) : api(module), block(b) {}

    void start() { api.simStart(inputs, outputs, block.data()); }
    void step() { api.calculate(inputs, outputs, block.data(), texts); }
    void stop() { api.simStop(inputs, outputs, block.data()); }

    // Steps every 20 ms for the given time, as a host running in real time.
    void run(unsigned milliseconds);
    // Steps every 20 ms until done() holds after a step; false when the time
    // is up first.
    bool runUntil(const std::function<bool()>& done, unsigned milliseconds);
    // Steps until the output "HasError" shows 5.0 or the time is up.
    bool runUntilError(unsigned milliseconds);

    std::string errorText() const { return texts[9] == nullptr ? std::string("<no text>") : texts[9]; }
    bool anySensorNonZero() const;
};

#endif
