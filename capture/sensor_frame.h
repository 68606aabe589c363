// One frame as stored, averaged, calibrated and shown.
#ifndef KRA64_CAPTURE_SENSOR_FRAME_H
#define KRA64_CAPTURE_SENSOR_FRAME_H

#include "device/sensor_layout.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace TavoKra {

struct SensorFrame {
    float sensors[sensorCount];
    float analogInputs[analogInputCount];
    uint16_t digitalPort;
    uint64_t counter;
};

// A copy sixteen bytes at a time, for the step's hot path: gcc makes an
// assignment of this size a string instruction whose start-up costs more
// than the copy itself.
inline void copyFrame(SensorFrame& to, const SensorFrame& from) {
    constexpr std::size_t piece = 16;
    static_assert(sizeof(SensorFrame) % piece == 0, "a frame is copied in whole pieces");
    for (std::size_t offset = 0; offset < sizeof(SensorFrame); offset += piece) {
        unsigned char bytes[piece];
        std::memcpy(bytes, reinterpret_cast<const unsigned char*>(&from) + offset, piece);
        std::memcpy(reinterpret_cast<unsigned char*>(&to) + offset, bytes, piece);
    }
}

}  // namespace TavoKra

#endif
