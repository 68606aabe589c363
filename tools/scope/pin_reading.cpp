/*
 * Divides a device value by 2.5, then applies the pins' scaleReading.
 */
#include "scope/pin_reading.h"

#include "host/pin_values.h"

namespace scope {

float pinReading(float deviceValue) {
    return scaleReading(deviceValue / 2.5f);
}

}  // namespace scope
