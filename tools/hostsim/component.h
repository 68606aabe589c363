// One placed component as the host sees it: its user block, its pin values
// and output text table, and the calls the host makes for it.
#ifndef KRA64_HOSTSIM_COMPONENT_H
#define KRA64_HOSTSIM_COMPONENT_H

#include "hostsim/module_library.h"
#include "hostsim/user_block.h"
#include "layout/pin_layout.h"

#include <string>
#include <vector>

namespace hostsim {

class Component {
public:
    // "Average" of a freshly placed component; its sensitivity inputs hold
    // the default sensitivity.
    static constexpr double defaultAverage = 8;

    // Asks the module for the pin counts and names of the block.
    Component(const EntryPoints& module, UserBlock block);

    void setAverage(double value);
    void setSensitivity(int column, double value);

    // A start that failed leaves "HasError" set in the block's record, with
    // the text the first step shows on "$Error"; startError() keeps it.
    void start();
    void step();
    void stop();

    int inputCount() const { return inputs; }
    int outputCount() const { return outputs; }
    const std::vector<std::string>& inputNames() const { return inputPinNames; }
    const std::vector<std::string>& outputNames() const { return outputPinNames; }

    std::vector<double>& inputValues() { return inputPins; }
    const std::vector<double>& inputValues() const { return inputPins; }
    std::vector<double>& outputValues() { return outputPins; }
    const std::vector<double>& outputValues() const { return outputPins; }
    double sensor(int index) const { return outputPins[static_cast<std::size_t>(index)]; }
    double hasError() const { return outputPins[pins::hasErrorOutput]; }
    // The text slot 9 of the output text table points to after the last step.
    const std::string& errorText() const { return lastErrorText; }
    // Whether the last start failed, and why (a block without a record
    // cannot tell: its failure shows on the pins only).
    bool startFailed() const { return startFailure; }
    const std::string& startError() const { return startErrorText; }
    bool errorTextSlotSet() const { return textSlotSet; }
    const char* errorTextSlot() const { return outputTexts[pins::errorTextOutput]; }

    UserBlock& block() { return userBlock; }
    const UserBlock& block() const { return userBlock; }
    ModuleConfig& record() { return userBlock.record(); }
    const ModuleConfig& record() const { return userBlock.record(); }

private:
    const EntryPoints* module;
    UserBlock userBlock;
    int inputs = 0;
    int outputs = 0;
    std::vector<std::string> inputPinNames;
    std::vector<std::string> outputPinNames;
    // Sized as the host sizes them: no larger than the pins the module has
    // (9 inputs and 10 outputs at least), so that a module writing past its
    // pins shows up under a memory checker.
    std::vector<double> inputPins;
    std::vector<double> outputPins;
    std::vector<char*> outputTexts;
    std::string lastErrorText;
    bool startFailure = false;
    std::string startErrorText;
    bool textSlotSet = false;
};

}  // namespace hostsim

#endif
