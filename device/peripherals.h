// The peripherals of an open device. Each keeps the device handle that was
// current when it was made and talks to the library through that handle.
#ifndef KRA64_DEVICE_PERIPHERALS_H
#define KRA64_DEVICE_PERIPHERALS_H

#include "device/between_calls.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TavoKra {

// A peripheral whose value can be part of an input frame. Taken by value it
// keeps only the id, which is all an input frame needs.
class Input {
public:
    explicit Input(int32_t id);
    Input(const Input&) = default;
    Input(Input&&) = default;
    Input& operator=(const Input&) = default;
    Input& operator=(Input&&) = default;
    virtual ~Input();

    int32_t id;
};

// A peripheral the module can write to.
class Output {
public:
    explicit Output(int32_t id);
    Output(const Output&) = default;
    Output(Output&&) = default;
    Output& operator=(const Output&) = default;
    Output& operator=(Output&&) = default;
    virtual ~Output();

    int32_t id;
};

// An analog input or, with kind 1, one of the 64 sensor inputs.
class AnalogInput : public Input {
public:
    static constexpr uint32_t analogKind = 0;
    static constexpr uint32_t sensorKind = 1;

    // Asks the library for the name.
    AnalogInput(int32_t handle, int32_t id, uint32_t kind, int32_t index);
    AnalogInput(const AnalogInput&) = default;
    AnalogInput(AnalogInput&&) = default;
    AnalogInput& operator=(const AnalogInput&) = default;
    AnalogInput& operator=(AnalogInput&&) = default;
    ~AnalogInput() override;

    int32_t handle;
    uint32_t kind;
    int32_t index;
    std::string name;
};

class Counter : public Input {
public:
    // Asks the library for the name.
    Counter(int32_t handle, int32_t id, int32_t index);
    Counter(const Counter&) = default;
    Counter(Counter&&) = default;
    Counter& operator=(const Counter&) = default;
    Counter& operator=(Counter&&) = default;
    ~Counter() override;

    void setConfig(int32_t code) const;
    void setEnabled(bool enabled) const;

    int32_t handle;
    int32_t index;
    std::string name;
};

class Trigger : public Input {
public:
    // Asks the library for the name.
    Trigger(int32_t handle, int32_t id, int32_t index);
    Trigger(const Trigger&) = default;
    Trigger(Trigger&&) = default;
    Trigger& operator=(const Trigger&) = default;
    Trigger& operator=(Trigger&&) = default;
    ~Trigger() override;

    int32_t handle;
    int32_t index;
    std::string name;
};

// Both bases carry the same id: the port is read as an input and written as
// an output.
class DigitalPort : public Input, public Output {
public:
    // Asks the library for the IO line count, the name and the line names,
    // calling betweenCalls between those calls. More than maxIoLinesPerPort
    // lines are refused.
    DigitalPort(int32_t handle, int32_t id, int32_t index, const BetweenCalls& betweenCalls = {});
    DigitalPort(const DigitalPort&) = default;
    DigitalPort(DigitalPort&&) = default;
    DigitalPort& operator=(const DigitalPort&) = default;
    DigitalPort& operator=(DigitalPort&&) = default;
    ~DigitalPort() override;

    void setOutputEnableMask(int32_t mask) const;
    void write(int32_t value) const;

    int32_t handle;
    int32_t index;
    int32_t ioCount;
    std::string name;
    std::vector<std::string> ioNames;
};

}  // namespace TavoKra

#endif
