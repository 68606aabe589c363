// The component's pins as the host numbers them.
//
// Inputs: "Average", then "Sens 0" to "Sens 7", one per column of the sensor
// matrix; a module with a calibration file has "Average" only.
// Outputs: "Sensor 0" to "Sensor 7", the diagonal of the sensor matrix, then
// "HasError" and "$Error".
#ifndef KRA64_HOST_LAYOUT_PIN_LAYOUT_H
#define KRA64_HOST_LAYOUT_PIN_LAYOUT_H

namespace pins {

constexpr int averageInput = 0;
constexpr int firstSensitivityInput = 1;
constexpr int sensitivityInputs = 8;
constexpr int uncalibratedInputCount = firstSensitivityInput + sensitivityInputs;
constexpr int calibratedInputCount = 1;

constexpr int sensorOutputs = 8;
constexpr int hasErrorOutput = 8;
constexpr int errorTextOutput = 9;
constexpr int outputCount = 10;

}  // namespace pins

#endif
