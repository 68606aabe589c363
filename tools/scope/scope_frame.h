// One frame as kra64-scope keeps it: the module's 70 inputs as the device
// delivered them, the column sensitivities they were measured at, and the
// frame's place in time.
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
    // Column 0 first: the sensitivities last sent to the device when the
    // frame was read.
    int32_t sensitivities[TavoKra::matrixSize] = {};
};

}  // namespace scope

#endif
