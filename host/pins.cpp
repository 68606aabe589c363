// The component's pins: counts and names.
#include "host/entry_points.h"
#include "host/module_config.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

// The prefix followed by the number in plain decimal.
void writeNumberedName(char* name, const char* prefix, int number) {
    const std::string text = prefix + std::to_string(number);
    std::memcpy(name, text.c_str(), text.size() + 1);
}

}  // namespace

extern "C" uint8_t KRA64_CALL CNumInputsEx(void* userBlock) {
    std::lock_guard<std::mutex> lock(recordMutex);
    return effectiveConfig(userBlock).calibrationFile[0] != '\0' ? 1 : 9;
}

extern "C" uint8_t KRA64_CALL CNumOutputsEx(void*) {
    return 10;
}

extern "C" void KRA64_CALL GetInputName(uint8_t index, char* name) {
    if (index == 0) {
        std::strcpy(name, "Average");
    } else if (index <= 8) {
        writeNumberedName(name, "Sens ", index - 1);
    }
}

extern "C" void KRA64_CALL GetOutputName(uint8_t index, char* name) {
    if (index <= 7) {
        writeNumberedName(name, "Sensor ", index);
    } else if (index == 8) {
        std::strcpy(name, "HasError");
    } else if (index == 9) {
        std::strcpy(name, "$Error");
    }
}
