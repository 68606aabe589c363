// A sensor value as the module's pins show it without a calibration file.
#ifndef KRA64_SCOPE_PIN_READING_H
#define KRA64_SCOPE_PIN_READING_H

namespace scope {

// The capture thread's conversion (divided by 2.5), then the pins' scale.
float pinReading(float deviceValue);

}  // namespace scope

#endif
