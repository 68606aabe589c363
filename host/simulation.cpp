// CSimStart, CCalculateEx and CSimStop: the simulation lifecycle of one
// component instance.
#include "device/tavokra_api.h"
#include "host/debug_log.h"
#include "host/entry_points.h"
#include "host/module_config.h"
#include "host/module_registry.h"
#include "host/pin_values.h"
#include "layout/pin_layout.h"

#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using TavoKra::Capture;
using TavoKra::FrameCalibrator;
using TavoKra::SensorFrame;

namespace {

const char* const moduleInconsistency = "Module inconsistancy";

void enterErrorState(ModuleConfig& config, const char* text) {
    config.hasError = 1;
    setFieldText(config.errorMessage, text);
}

// Outputs 0 to 7 from the averaged frame.
void writeSensorOutputs(const RegistryEntry& entry, const SensorFrame& averaged, double* outputs) {
    // Copied only to be calibrated.
    SensorFrame calibrated;
    const SensorFrame* frame = &averaged;
    if (entry.calibrator) {
        calibrated = entry.calibrator->applyDiagonal(averaged);
        frame = &calibrated;
    }
    for (int j = 0; j < pins::sensorOutputs; ++j) {
        const float value = frame->sensors[j * TavoKra::matrixSize + j];
        if (entry.calibrator && entry.calibrator->pointCount(j, j) > 0) {
            outputs[j] = static_cast<double>(value);
        } else {
            outputs[j] = static_cast<double>(scaleReading(value));
        }
    }
}

// What a step hands to the Capture. The "Sens" inputs count only while the
// entry runs without calibration and the record still says so: a record
// that names a calibration file now has a single input pin (the host may
// have asked again and pass one value), so nothing past "Average" is read.
Capture::StepRequest stepRequest(const RegistryEntry& entry, const ModuleConfig& config, const double* inputs,
                                 int32_t (&sensitivity)[pins::sensitivityInputs]) {
    Capture::StepRequest request;
    request.averageCount = truncateToInt32(inputs[pins::averageInput]);
    // A calibrated module keeps the file's sensitivities for the whole run.
    if (entry.calibrator || config.calibrationFile[0] != '\0') return request;
    for (int j = 0; j < pins::sensitivityInputs; ++j) {
        sensitivity[j] = clampSensitivity(truncateToInt32(inputs[pins::firstSensitivityInput + j]));
        if (sensitivity[j] != config.appliedSensitivity[j]) {
            request.columnSensitivity[j] = sensitivity[j];
            request.changedColumns |= 1u << j;
        }
    }
    return request;
}

// What a start makes from the record; file reads and thread launches happen
// here, outside recordMutex. A Capture made before the start failed goes to
// the registry, which keeps it until its threads end: nothing here waits
// for a thread that may be in a library call.
RegistryEntry startModule(const ModuleConfig& record, const std::string& calibrationFile, bool useUsb,
                          const std::string& networkAddress) {
    RegistryEntry entry;
    if (!calibrationFile.empty()) {
        entry.calibrator = std::make_shared<FrameCalibrator>();
        entry.calibrator->load(calibrationFile);
    }

    std::string bus = "usb";
    std::string address;
    if (!useUsb) {
        bus = "net";
        address = networkAddress + ":" + std::to_string(TAVOKRA_NETWORK_PORT);
    }

    // The constructor launches a thread and the start below launches
    // another: every start runs two sessions, one after the other. The first
    // opens, configures and starts acquisition, then sees its stop, stops
    // acquisition and closes; the second, which lets the first end on its
    // own thread, then opens the device for the run. The host's thread
    // waits for neither.
    entry.capture = std::make_shared<Capture>(bus, address);
    try {
        if (entry.calibrator) {
            for (int c = 0; c < TavoKra::matrixSize; ++c)
                entry.capture->setColumnSensitivity(c, entry.calibrator->sensitivity(c));
        }
        entry.capture->start();
    } catch (...) {
        moduleRegistry.retire(&record, std::move(entry.capture));
        throw;
    }
    return entry;
}

// The record an entry point works on. The choice reads the block's magic,
// which a CConfigure on another thread may be writing, so it is made under
// recordMutex like every other record access.
ModuleConfig& selectRecord(void* userBlock) {
    std::lock_guard<std::mutex> lock(recordMutex);
    return effectiveConfig(userBlock);
}

}  // namespace

extern "C" void KRA64_CALL CSimStart(double*, double*, void* userBlock) {
    ModuleConfig& config = selectRecord(userBlock);
    // A start without a stop in between winds the earlier run down without
    // waiting for it: its threads end by themselves, and the new run's
    // threads let them close the device first. The record's old instanceId
    // cannot find it: ids saved with a project may equal a live id of
    // another component.
    moduleRegistry.retireStartedFrom(&config);
    // Threads that marked their end during earlier calls have long left the
    // module's code: joining them frees their stacks and waits for nothing.
    Capture::joinFinishedThreads();

    int32_t instanceId = 0;
    std::string calibrationFile;
    std::string networkAddress;
    bool useUsb = true;
    {
        std::lock_guard<std::mutex> lock(recordMutex);
        instanceId = takeInstanceId();
        calibrationFile = fieldText(config.calibrationFile);
        networkAddress = fieldText(config.networkAddress);
        useUsb = config.useUsb != 0;
    }

    RegistryEntry entry;
    std::string error;
    try {
        entry = startModule(config, calibrationFile, useUsb, networkAddress);
    } catch (const std::exception& e) {
        entry = RegistryEntry();
        error = e.what();
    }
    entry.startedFrom = &config;
    entry.startError = error;

    // A failed start is registered too: its steps show why it failed
    // instead of "Module inconsistancy", until the next start or stop.
    std::shared_ptr<Capture> capture = entry.capture;
    bool running = capture != nullptr;
    try {
        moduleRegistry.add(instanceId, std::move(entry));
    } catch (const std::exception& e) {
        if (capture) moduleRegistry.retire(&config, std::move(capture));
        running = false;
        error = e.what();
    }

    // The record learns its new id only now, with the entry in place: a step
    // on another thread never finds the new id without its entry.
    std::lock_guard<std::mutex> lock(recordMutex);
    config.instanceId = instanceId;
    if (running) {
        config.hasError = 0;
        config.errorMessage[0] = '\0';
        for (int j = 0; j < pins::sensitivityInputs; ++j) config.appliedSensitivity[j] = -1;
    } else {
        enterErrorState(config, error.c_str());
    }
}

// Two lock holds per step, in the lock order: the record's, for the whole
// step, since another host thread may start, stop or configure the same
// record (above all the shared default record), and no start or stop
// changes the registry's entries without it; and the Capture's, once, since
// its thread fills the store meanwhile.
//
// A condition of the device (a call past its bound, no frames) shows while
// it holds: "HasError" and the text, with the outputs kept, but the record
// stays out of the error state and the next step shows readings again.
extern "C" void KRA64_CALL CCalculateEx(double* inputs, double* outputs, void* userBlock, char** outputTexts) {
    const ModuleRegistry::Step step(moduleRegistry, userBlock);
    ModuleConfig& config = step.record();
    const RegistryEntry* entry = step.entry();
    if (!entry) {
        enterErrorState(config, moduleInconsistency);
    } else if (!entry->capture) {
        enterErrorState(config, entry->startError.c_str());
    }
    const char* condition = nullptr;
    if (config.hasError == 0) {
        try {
            int32_t sensitivity[pins::sensitivityInputs] = {};
            const Capture::StepRequest request = stepRequest(*entry, config, inputs, sensitivity);
            SensorFrame frame;
            const Capture::StepResult result = entry->capture->step(request, frame);
            if (!result.error.empty()) throw std::runtime_error(result.error);
            condition = result.condition;
            if (condition == nullptr) {
                writeSensorOutputs(*entry, frame, outputs);
                for (int j = 0; j < pins::sensitivityInputs; ++j) {
                    if (request.changedColumns >> j & 1u) config.appliedSensitivity[j] = sensitivity[j];
                }
            }
        } catch (const std::exception& error) {
            enterErrorState(config, error.what());
        }
    }
    if (config.hasError == 0) {
        if (condition != nullptr) {
            setFieldText(config.errorMessage, condition);
        } else {
            config.errorMessage[0] = '\0';
        }
    }
    outputs[pins::hasErrorOutput] = config.hasError != 0 || condition != nullptr ? 5.0 : 0.0;
    outputTexts[pins::errorTextOutput] = config.errorMessage;
}

extern "C" void KRA64_CALL CSimStop(double*, double*, void* userBlock) {
    debugLog("CSimStop()");
    int32_t instanceId = 0;
    ModuleConfig* record = nullptr;
    {
        std::lock_guard<std::mutex> lock(recordMutex);
        record = &effectiveConfig(userBlock);
        instanceId = record->instanceId;
    }
    // A thread left behind in a library call is kept by the registry until
    // the call returns; the record keeps what it showed.
    moduleRegistry.remove(instanceId, record);
    Capture::joinFinishedThreads();
}
