// A module with the host interface's entry points and scripted behaviour,
// to test kra64-host apart from the real module.
//
// A component is known by its record's network address ("net:NAME" on the
// host's command line). Every call is appended to the file named by
// SCRIPTED_MODULE_LOG as "ENTRYPOINT NAME". Per step, output j is the
// number of steps since the start plus j / 10; a component named "fail"
// reports the error "scripted failure"; one named "startfail" fails its
// start as the module does, leaving "scripted start failure" in its record.
// The entry point named by SCRIPTED_MODULE_HANG does not return for a
// minute; the one named by SCRIPTED_MODULE_SLOW takes half a second. A
// component named "wave" shows eight sine waves and reports "scripted
// intermittent failure" in steps 11 to 20 of every 40.
#include "host/entry_points.h"
#include "layout/module_record.h"

#include <chrono>
#include <cmath>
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
    const char* slow = std::getenv("SCRIPTED_MODULE_SLOW");
    if (slow != nullptr && std::strcmp(slow, entryPoint) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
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
        config.hasError = 0;
        config.errorMessage[0] = '\0';
        if (nameOf(block) == "startfail") {
            config.hasError = 1;
            std::strcpy(config.errorMessage, "scripted start failure");
        }
        std::memcpy(block, &config, sizeof config);
    }
}

void KRA64_CALL CCalculateEx(double* inputs, double* outputs, void* block, char** texts) {
    record("CCalculateEx", block);
    static char failure[] = "scripted failure";
    static char startFailure[] = "scripted start failure";
    static char none[] = "";
    const std::string name = nameOf(block);
    if (name == "startfail") {
        outputs[8] = 5.0;
        texts[9] = startFailure;
        return;
    }
    const int steps = ++stepsOf[name];
    // The host passes all nine inputs: a memory checker sees it otherwise.
    volatile double lastInput = inputs[8];
    (void)lastInput;
    if (name == "wave") {
        static char intermittent[] = "scripted intermittent failure";
        for (int j = 0; j < 8; ++j) outputs[j] = 10.0 * std::sin(steps / 6.0 + j * 0.8) - j;
        const bool failing = steps % 40 > 10 && steps % 40 <= 20;
        outputs[8] = failing ? 5.0 : 0.0;
        texts[9] = failing ? intermittent : none;
        return;
    }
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
