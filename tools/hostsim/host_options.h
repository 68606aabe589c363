// kra64-host's command line.
#ifndef KRA64_HOSTSIM_HOST_OPTIONS_H
#define KRA64_HOSTSIM_HOST_OPTIONS_H

#include "device/sensor_layout.h"
#include "hostsim/component.h"
#include "hostsim/component_setup.h"
#include "layout/pin_layout.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hostsim {

// "Sens 0".."Sens 7" all at one value.
inline std::array<double, pins::sensitivityInputs> allSensitivities(double value) {
    std::array<double, pins::sensitivityInputs> values;
    values.fill(value);
    return values;
}

struct HostOptions {
    std::string modulePath;  // empty: the module beside the executable
    std::string projectPath;
    std::vector<ComponentSetup> components;
    double rate = 20.0;
    std::optional<double> duration;
    std::optional<uint64_t> steps;
    double average = Component::defaultAverage;
    std::array<double, pins::sensitivityInputs> sensitivity = allSensitivities(TavoKra::defaultSensitivity);
    double printEvery = 1.0;
    std::string csvPath;
    std::string plotPath;
    bool quiet = false;
    bool failOnError = false;
    double callTimeout = 15.0;
    bool help = false;
};

// Throws UsageError with a text for the user.
HostOptions parseHostOptions(const std::vector<std::string>& arguments);

std::string hostHelpText();

}  // namespace hostsim

#endif
