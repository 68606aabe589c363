// The component's pins: counts and names.
#include "device/sensor_layout.h"
#include "host/entry_points.h"
#include "host/module_config.h"
#include "layout/pin_layout.h"

#include <cstring>
#include <mutex>
#include <string>

// The pin counts index the sensor matrix by column, so each must equal its size.
static_assert(pins::sensorOutputs == TavoKra::matrixSize, "one output per sensor of the diagonal");
static_assert(pins::sensitivityInputs == TavoKra::matrixSize, "one sensitivity input per column");

namespace {

// The prefix followed by the number in plain decimal.
void writeNumberedName(char* name, const char* prefix, int number) {
    const std::string text = prefix + std::to_string(number);
    // Copies the text with its NUL, so "Sensor 7" takes 9 bytes of the caller's buffer.
    std::memcpy(name, text.c_str(), text.size() + 1);
}

}  // namespace

extern "C" uint8_t KRA64_CALL CNumInputsEx(void* userBlock) {
    // effectiveConfig reads the block's magic, which CConfigure may be writing on another thread.
    std::lock_guard<std::mutex> lock(recordMutex);
    const bool calibrated = effectiveConfig(userBlock).calibrationFile[0] != '\0';
    // A named calibration file leaves only Average: 1 input instead of 9.
    return calibrated ? pins::calibratedInputCount : pins::uncalibratedInputCount;
}

extern "C" uint8_t KRA64_CALL CNumOutputsEx(void*) {
    return pins::outputCount;
}

extern "C" void KRA64_CALL GetInputName(uint8_t index, char* name) {
    if (index == pins::averageInput) {
        std::strcpy(name, "Average");
    } else if (index < pins::firstSensitivityInput + pins::sensitivityInputs) {
        // Index 3 gives "Sens 2"; indices 9 and above leave name untouched.
        writeNumberedName(name, "Sens ", index - pins::firstSensitivityInput);
    }
}

extern "C" void KRA64_CALL GetOutputName(uint8_t index, char* name) {
    // Indices 0 to 7 name the diagonal outputs; indices past 9 leave name untouched.
    if (index < pins::sensorOutputs) {
        writeNumberedName(name, "Sensor ", index);
    } else if (index == pins::hasErrorOutput) {
        std::strcpy(name, "HasError");
    } else if (index == pins::errorTextOutput) {
        std::strcpy(name, "$Error");
    }
}
