// One frame as stored, averaged, calibrated and shown.
#ifndef KRA64_CAPTURE_SENSOR_FRAME_H
#define KRA64_CAPTURE_SENSOR_FRAME_H

#include "device/sensor_layout.h"

#include <cstdint>

namespace TavoKra {

struct SensorFrame {
    float sensors[sensorCount];
    float analogInputs[analogInputCount];
    uint16_t digitalPort;
    uint64_t counter;
};

}  // namespace TavoKra

#endif
