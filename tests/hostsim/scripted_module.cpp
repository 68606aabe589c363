// A module with the host interface's entry points and scripted behaviour,
// to test kra64-host apart from the real module.
//
// A component is known by its record's network address ("net:NAME" on the
// host's command line). Every call is appended to the file named by
// SCRIPTED_MODULE_LOG as "ENTRYPOINT NAME". Per step, output j is the
// number of steps since the start plus j / 10; a component named "fail"
// reports the error "scripted failure". The entry point named by
// SCRIPTED_MODULE_HANG does not return for a minute.
#include "host/entry_points.h"
#include "module_record.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace {

std::map<std::string, int> stepsOf;

std::string nameOf(void* block) {
    ModuleConfig config;
    std::memcpy(&config, block, sizeof config);
    if (config.magic != moduleConfigMagic) return "(default)";
    config.networkAddress[sizeof config.networkAddress - 1] = '\0';
    return config.networkAddress;
}

void record(const char* entryPoint, void* block) {
    const std::string line = std::string(entryPoint) + " " + nameOf(block) + "\n";
    if (const char* path = std::getenv("SCRIPTED_MODULE_LOG")) {
        if (std::FILE* log = std::fopen(path, "a")) {
            std::fputs(line.c_str(), log);
            std::fclose(log);
        }
    }
    const char* hang = std::getenv("SCRIPTED_MODULE_HANG");
    if (hang != nullptr && std::strcmp(hang, entryPoint) == 0) std::this_thread::sleep_for(std::chrono::seconds(60));
}

}  // namespace

extern "C" {

uint8_t KRA64_CALL CNumInputsEx(void* block) {
    ModuleConfig config;
    std::memcpy(&config, block, sizeof config);
    return config.magic == moduleConfigMagic && config.calibrationFile[0] != '\0' ? 1 : 9;
}

uint8_t KRA64_CALL CNumOutputsEx(void*) {
    return 10;
}

void KRA64_CALL GetInputName(uint8_t index, char* name) {
    if (index == 0) std::strcpy(name, "Average");
    if (index >= 1 && index <= 8) std::sprintf(name, "Sens %d", index - 1);
}

void KRA64_CALL GetOutputName(uint8_t index, char* name) {
    if (index <= 7) std::sprintf(name, "Sensor %d", index);
    if (index == 8) std::strcpy(name, "HasError");
    if (index == 9) std::strcpy(name, "$Error");
}

void KRA64_CALL CSimStart(double*, double*, void* block) {
    record("CSimStart", block);
    stepsOf[nameOf(block)] = 0;
    // Counts the starts in the block, so a reused project shows them.
    ModuleConfig config;
    std::memcpy(&config, block, sizeof config);
    if (config.magic == moduleConfigMagic) {
        config.instanceId += 1;
        std::memcpy(block, &config, sizeof config);
    }
}

void KRA64_CALL CCalculateEx(double* inputs, double* outputs, void* block, char** texts) {
    record("CCalculateEx", block);
    static char failure[] = "scripted failure";
    static char none[] = "";
    const std::string name = nameOf(block);
    const int steps = ++stepsOf[name];
    // The host passes all nine inputs: a memory checker sees it otherwise.
    volatile double lastInput = inputs[8];
    (void)lastInput;
    for (int j = 0; j < 8; ++j) outputs[j] = steps + j / 10.0;
    outputs[8] = name == "fail" ? 5.0 : 0.0;
    texts[9] = name == "fail" ? failure : none;
}

void KRA64_CALL CSimStop(double*, double*, void* block) {
    record("CSimStop", block);
}

int KRA64_CALL CConfigure(void*) {
    return -1;
}

}  // extern "C"
