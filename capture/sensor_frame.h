// One frame as stored, averaged, calibrated and shown.
#ifndef KRA64_CAPTURE_SENSOR_FRAME_H
#define KRA64_CAPTURE_SENSOR_FRAME_H

#include <cstdint>

namespace TavoKra {

struct SensorFrame {
    // 8 rows by 8 columns, element row * 8 + column.
    float sensors[64];
    float analogInputs[4];
    uint16_t digitalPort;
    uint64_t counter;
};

}  // namespace TavoKra

#endif
