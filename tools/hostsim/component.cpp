/*
 * Drives one instance of the module through its entry points, holding the user block and the pin
 * arrays that each call receives. The constructor asks the module for its pin counts and names and
 * fills the inputs with default values. The setters then change input pins between calls. After
 * that come start, repeated steps and stop, in that order. Start keeps any error recorded in the
 * module's record, and each step keeps the error text the module returns for that step.
 */
#include "hostsim/component.h"

#include "device/sensor_layout.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace hostsim {

namespace {

// The module's longest name has 8 characters; a name that fills the buffer
// without its NUL is cut rather than read past.
constexpr std::size_t nameBufferSize = 64;

std::string nameFrom(const char (&buffer)[nameBufferSize]) {
    // memchr searches only inside the buffer, so a name with no NUL is taken at full buffer
    // length.
    const void* end = std::memchr(buffer, '\0', nameBufferSize);
    const std::size_t length =
        end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - buffer) : nameBufferSize;
    return std::string(buffer, length);
}

// The error text lives in the module's record, at most 128 bytes.
std::string textAt(const char* text) {
    constexpr std::size_t limit = 128;
    std::size_t length = 0;
    while (length < limit && text[length] != '\0') ++length;
    return std::string(text, length);
}

}  // namespace

Component::Component(const EntryPoints& entryPoints, UserBlock block)
    : module(&entryPoints), userBlock(std::move(block)) {
    inputs = module->NumInputsEx(userBlock.data());
    outputs = module->NumOutputsEx(userBlock.data());
    for (int i = 0; i < inputs; ++i) {
        char name[nameBufferSize] = {};
        module->GetInputName(static_cast<uint8_t>(i), name);
        inputPinNames.push_back(nameFrom(name));
    }
    for (int i = 0; i < outputs; ++i) {
        char name[nameBufferSize] = {};
        module->GetOutputName(static_cast<uint8_t>(i), name);
        outputPinNames.push_back(nameFrom(name));
    }
    // The input array has at least uncalibratedInputCount entries, so the average and sensitivity
    // pins exist even if the module reports fewer inputs.
    inputPins.assign(static_cast<std::size_t>(std::max(inputs, pins::uncalibratedInputCount)),
                     static_cast<double>(TavoKra::defaultSensitivity));
    inputPins[pins::averageInput] = defaultAverage;
    outputPins.assign(static_cast<std::size_t>(std::max(outputs, pins::outputCount)), 0.0);
    // There is one text pointer per output pin, all null, so step can read the error text slot
    // whatever the module writes.
    outputTexts.assign(outputPins.size(), nullptr);
}

void Component::setAverage(double value) {
    inputPins[pins::averageInput] = value;
}

void Component::setSensitivity(int column, double value) {
    inputPins[static_cast<std::size_t>(pins::firstSensitivityInput + column)] = value;
}

void Component::start() {
    module->CSimStart(inputPins.data(), outputPins.data(), userBlock.data());
    const ModuleConfig& config = userBlock.record();
    // A start counts as failed only when the user block holds a record whose error flag is set.
    startFailure = userBlock.hasRecord() && config.hasError != 0;
    startErrorText = startFailure ? fieldText(config.errorMessage) : std::string();
}

void Component::step() {
    module->CCalculateEx(inputPins.data(), outputPins.data(), userBlock.data(), outputTexts.data());
    const char* text = outputTexts[pins::errorTextOutput];
    // textSlotSet tells a null pointer apart from an empty error text.
    textSlotSet = text != nullptr;
    lastErrorText = text != nullptr ? textAt(text) : std::string();
}

void Component::stop() {
    module->CSimStop(inputPins.data(), outputPins.data(), userBlock.data());
}

}  // namespace hostsim
