/*
 * Makes the peripheral objects of an open device by asking the library for names and, for digital
 * ports, the IO line count and line names. Counter and port settings go to the library through the
 * handle each object stored. Every library result is passed to checkResult. Each name is read into
 * a zeroed buffer of TAVOKRA_TEXT_SIZE bytes and cut at its last byte before it becomes a string.
 */
#include "device/peripherals.h"

#include "device/check_result.h"
#include "device/device_limits.h"
#include "device/tavokra_api.h"

#include <stdexcept>

namespace TavoKra {

namespace {

std::string peripheralName(int32_t handle, int32_t id) {
    char name[TAVOKRA_TEXT_SIZE] = {};
    checkResult(TavoKraGetPeripheralName(handle, id, name));
    // Even if the library fills all 1024 bytes, the string built from the buffer stops inside it.
    name[TAVOKRA_TEXT_SIZE - 1] = '\0';
    return name;
}

}  // namespace

Input::Input(int32_t id) : id(id) {}
Input::~Input() = default;

Output::Output(int32_t id) : id(id) {}
Output::~Output() = default;

AnalogInput::AnalogInput(int32_t handle, int32_t id, uint32_t kind, int32_t index)
    : Input(id), handle(handle), kind(kind), index(index), name(peripheralName(handle, id)) {}
AnalogInput::~AnalogInput() = default;

Counter::Counter(int32_t handle, int32_t id, int32_t index)
    : Input(id), handle(handle), index(index), name(peripheralName(handle, id)) {}
Counter::~Counter() = default;

void Counter::setConfig(int32_t code) const {
    checkResult(TavoKraSetCounterConfig(handle, id, code));
}

void Counter::setEnabled(bool enabled) const {
    checkResult(TavoKraSetCounterEnable(handle, id, enabled ? 1 : 0));
}

Trigger::Trigger(int32_t handle, int32_t id, int32_t index)
    : Input(id), handle(handle), index(index), name(peripheralName(handle, id)) {}
Trigger::~Trigger() = default;

DigitalPort::DigitalPort(int32_t handle, int32_t id, int32_t index, const BetweenCalls& betweenCalls)
    : Input(id), Output(id), handle(handle), index(index), ioCount(-1) {
    checkResult(TavoKraGetDigitalPortIoCount(handle, id, &ioCount));
    // Checked before any name call, so a count of 40 throws at once. A negative count passes this
    // check, but the loop below then runs zero times.
    if (ioCount > maxIoLinesPerPort) {
        throw std::length_error("The device reports more IO lines on a digital port than a KRA64 can have.");
    }
    runBetweenCalls(betweenCalls);
    name = peripheralName(handle, id);
    for (int32_t line = 0; line < ioCount; ++line) {
        runBetweenCalls(betweenCalls);
        char ioName[TAVOKRA_TEXT_SIZE] = {};
        checkResult(TavoKraGetDigitalPortIoName(handle, id, line, ioName));
        ioName[TAVOKRA_TEXT_SIZE - 1] = '\0';
        ioNames.emplace_back(ioName);
    }
}
DigitalPort::~DigitalPort() = default;

void DigitalPort::setOutputEnableMask(int32_t mask) const {
    // Both bases hold the same id, so choosing Input::id here and Output::id below only resolves
    // the ambiguous name.
    checkResult(TavoKraSetDigitalPortOutputEnableMask(handle, Input::id, mask));
}

void DigitalPort::write(int32_t value) const {
    checkResult(TavoKraWriteDigitalPort(handle, Output::id, value));
}

}  // namespace TavoKra
