// One frame as kra64-scope keeps it: the module's 70 inputs as the device
// delivered them, and the frame's place in time.
#ifndef KRA64_SCOPE_SCOPE_FRAME_H
#define KRA64_SCOPE_SCOPE_FRAME_H

#include "device/sensor_layout.h"

#include <cstdint>

namespace scope {

struct ScopeFrame {
    // Seconds since the first frame, by the device's frame counter.
    double time = 0.0;
    uint32_t counter = 0;
    // Digital port 1.
    uint16_t port = 0;
    // Row * 8 + column, as the device delivers them.
    float sensors[TavoKra::sensorCount] = {};
    float analogInputs[TavoKra::analogInputCount] = {};
};

}  // namespace scope

#endif
