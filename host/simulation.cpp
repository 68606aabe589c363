// CSimStart, CCalculateEx and CSimStop: the simulation lifecycle of one
// component instance.
#include "host/debug_log.h"
#include "host/entry_points.h"
#include "host/module_config.h"
#include "host/module_registry.h"
#include "host/pin_values.h"
#include "pin_layout.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

using TavoKra::Capture;
using TavoKra::FrameCalibrator;
using TavoKra::SensorFrame;

namespace {

const char* const moduleInconsistency = "Module inconsistancy";

void enterErrorState(ModuleConfig& config, const char* text) {
    config.hasError = 1;
    setFieldText(config.errorMessage, text);
}

void writeSensorOutputs(const RegistryEntry& entry, double* outputs) {
    SensorFrame frame = entry.capture->averageFrame();
    if (entry.calibrator) {
        frame = entry.calibrator->apply(frame);
    }
    for (int j = 0; j < pins::sensorOutputs; ++j) {
        const float value = frame.sensors[j * TavoKra::matrixSize + j];
        if (entry.calibrator && entry.calibrator->pointCount(j, j) > 0) {
            outputs[j] = static_cast<double>(value);
        } else {
            outputs[j] = static_cast<double>(scaleReading(value));
        }
    }
}

void passInputs(const RegistryEntry& entry, ModuleConfig& config, const double* inputs) {
    entry.capture->setAverageCount(truncateToInt32(inputs[pins::averageInput]));
    // A calibrated module keeps the file's sensitivities for the whole run.
    if (entry.calibrator) return;
    for (int j = 0; j < pins::sensitivityInputs; ++j) {
        const int32_t sensitivity = clampSensitivity(truncateToInt32(inputs[pins::firstSensitivityInput + j]));
        if (sensitivity != config.appliedSensitivity[j]) {
            config.appliedSensitivity[j] = sensitivity;
            entry.capture->setColumnSensitivity(j, sensitivity);
        }
    }
}

}  // namespace

extern "C" void KRA64_CALL CSimStart(double*, double*, void* userBlock) {
    ModuleConfig& config = effectiveConfig(userBlock);
    std::shared_ptr<Capture> capture;
    try {
        // A start without a stop in between must not leave the earlier
        // capture thread running for good. The record's old instanceId
        // cannot find it: ids saved with a project may equal a live id of
        // another component.
        moduleRegistry.removeStartedFrom(&config);

        config.instanceId = nextInstanceId++;
        config.hasError = 0;
        config.errorMessage[0] = '\0';

        std::shared_ptr<FrameCalibrator> calibrator;
        if (config.calibrationFile[0] != '\0') {
            calibrator = std::make_shared<FrameCalibrator>();
            calibrator->load(fieldText(config.calibrationFile));
        }

        std::string bus = "usb";
        std::string address;
        if (config.useUsb == 0) {
            bus = "net";
            address = fieldText(config.networkAddress) + ":10001";
        }

        capture = std::make_shared<Capture>(bus, address);
        if (calibrator) {
            for (int c = 0; c < TavoKra::matrixSize; ++c) capture->setColumnSensitivity(c, calibrator->sensitivity(c));
        }
        capture->start();

        for (int j = 0; j < pins::sensitivityInputs; ++j) config.appliedSensitivity[j] = -1;
        moduleRegistry.add(config.instanceId, RegistryEntry{capture, calibrator, &config});
    } catch (const std::exception& error) {
        enterErrorState(config, error.what());
        if (capture) capture->stop();
    }
}

extern "C" void KRA64_CALL CCalculateEx(double* inputs, double* outputs, void* userBlock, char** outputTexts) {
    ModuleConfig& config = effectiveConfig(userBlock);
    const RegistryEntry* entry = moduleRegistry.find(config.instanceId);
    if (entry == nullptr) {
        enterErrorState(config, moduleInconsistency);
    }
    if (config.hasError == 0) {
        try {
            const std::string captureError = entry->capture->errorText();
            if (!captureError.empty()) throw std::runtime_error(captureError);
            writeSensorOutputs(*entry, outputs);
            passInputs(*entry, config, inputs);
        } catch (const std::exception& error) {
            enterErrorState(config, error.what());
        }
    }
    outputs[pins::hasErrorOutput] = config.hasError != 0 ? 5.0 : 0.0;
    outputTexts[pins::errorTextOutput] = config.errorMessage;
}

extern "C" void KRA64_CALL CSimStop(double*, double*, void* userBlock) {
    debugLog("CSimStop()");
    ModuleConfig& config = effectiveConfig(userBlock);
    moduleRegistry.remove(config.instanceId);
}
