// One frame as kra64-scope keeps it: the module's 70 inputs as the device
// delivered them, and the frame's place in time.
#ifndef KRA64_SCOPE_SCOPE_FRAME_H
#define KRA64_SCOPE_SCOPE_FRAME_H

#include "capture/sensor_matrix.h"
#include "host/pin_values.h"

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

// A device's sensor value as the module's pins show it without a
// calibration file: the capture thread's conversion (divided by 2.5), then
// the pins' scale.
inline float pinReading(float deviceValue) {
    return scaleReading(deviceValue / 2.5f);
}

}  // namespace scope

#endif
