// The command line of kra64-netsim.
#ifndef KRA64_SIMULATOR_NETSIM_OPTIONS_H
#define KRA64_SIMULATOR_NETSIM_OPTIONS_H

#include "device/tavokra_api.h"
#include "simulator/frame_pattern.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TavoKraSim {

constexpr uint16_t devicePort = TAVOKRA_NETWORK_PORT;

struct Endpoint {
    uint32_t address;  // host byte order
    uint16_t port;     // 0: any free port
};

struct NetsimOptions {
    std::vector<Endpoint> endpoints;
    double dropAfterSeconds = 0.0;   // 0: never
    double stallAfterSeconds = 0.0;  // 0: never
    uint64_t seed = 1;
    Pattern pattern = Pattern::movingSpot;
    // A kra64-scope recording every device serves instead of the pattern.
    std::string replayPath;
    bool quiet = false;
    bool help = false;
};

// Throws cli::UsageError with a text for the user. Without any
// address the simulator serves 127.0.0.1:10001.
NetsimOptions parseNetsimOptions(const std::vector<std::string>& arguments);

std::string netsimUsage();

}  // namespace TavoKraSim

#endif
