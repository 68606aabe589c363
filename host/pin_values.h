// Conversions between the host's 64-bit pin values and the module's integers
// and readings.
#ifndef KRA64_HOST_PIN_VALUES_H
#define KRA64_HOST_PIN_VALUES_H

#include "device/device_limits.h"

#include <cstdint>

// Truncates toward zero; not-a-number and values outside the signed 32-bit
// range give INT32_MIN, so that they count as below any range.
inline int32_t truncateToInt32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

inline int32_t clampSensitivity(int32_t value) {
    if (value < TavoKra::minSensitivity) return TavoKra::minSensitivity;
    return value > TavoKra::maxSensitivity ? TavoKra::maxSensitivity : value;
}

// An uncalibrated reading is shown times 100, in single precision.
inline float scaleReading(float value) {
    return value * 100.0f;
}

#endif
