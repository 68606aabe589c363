// The sensor matrix of a KRA64 and the inputs beside it in every frame.
#ifndef KRA64_DEVICE_SENSOR_LAYOUT_H
#define KRA64_DEVICE_SENSOR_LAYOUT_H

#include <cstdint>

namespace TavoKra {

// 8 rows by 8 columns, each column with a sensitivity of its own.
constexpr int matrixSize = 8;
// Element row * matrixSize + column of a frame's sensors.
constexpr int sensorCount = matrixSize * matrixSize;
// Analog inputs in every frame, beside the sensors.
constexpr int analogInputCount = 4;
// A column's sensitivity until one is set.
constexpr int32_t defaultSensitivity = 31;

}  // namespace TavoKra

#endif
