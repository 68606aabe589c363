/*
 * Opens a device through the module's device layer and turns its raw frames into ScopeFrame
 * values. parseSource maps the user's text to a bus and address. The DeviceLink constructor then
 * finds, opens, configures and starts the device. read() converts each batch and stamps every
 * frame with the sensitivities last sent, and stop() or the destructor ends acquisition.
 */
#include "scope/device_link.h"

#include "capture/device_connection.h"
#include "device/tavokra_api.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <string>

namespace scope {

namespace {

// Takes only what frameInputs extracts; read() fills in the sensitivities, and the time stays at
// its default.
ScopeFrame toScopeFrame(const TavoKra::DeviceFrame& source) {
    const TavoKra::FrameInputs inputs = TavoKra::frameInputs(source);
    ScopeFrame frame;
    frame.counter = inputs.counter;
    frame.port = inputs.digitalPort;
    std::copy(std::begin(inputs.sensors), std::end(inputs.sensors), std::begin(frame.sensors));
    std::copy(std::begin(inputs.analogInputs), std::end(inputs.analogInputs), std::begin(frame.analogInputs));
    return frame;
}

// kra64-scope has no stop request to look at between device calls.
void noCheck() {}

}  // namespace

DeviceSource parseSource(const std::string& text) {
    if (text == "usb") return {"usb", "", text};
    const std::string prefix = "net:";
    // "net:" with nothing after it falls through to the error. The port is always appended, so
    // "net:host" gives "host:" followed by TAVOKRA_NETWORK_PORT.
    if (text.compare(0, prefix.size(), prefix) == 0 && text.size() > prefix.size()) {
        return {"net", text.substr(prefix.size()) + ":" + std::to_string(TAVOKRA_NETWORK_PORT), text};
    }
    throw std::invalid_argument("the device is \"usb\" or \"net:ADDRESS\", not \"" + text + "\"");
}

DeviceLink::DeviceLink(const DeviceSource& source) {
    // Until setColumnSensitivities is called, read() reports this default for every column.
    sent.fill(TavoKra::defaultSensitivity);
    const std::vector<TavoKra::Device> devices = TavoKra::findDevices(source.bus, source.address, noCheck);
    // No match and several matches are both refused, so the link never chooses among devices.
    if (devices.size() != 1) throw std::runtime_error("Can't open device.");
    device = std::make_unique<TavoKra::Device>(devices.front());
    try {
        device->open();
        TavoKra::configure(*device, noCheck);
        device->startDataAcquisition(frameRate, false);
        // Set only once acquisition has started, so the destructor stops only what was started.
        acquiring = true;
    } catch (...) {
        device->close();
        throw;
    }
}

DeviceLink::~DeviceLink() {
    if (acquiring) {
        try {
            device->stopDataAcquisition();
        } catch (...) {
        }
    }
    device->close();
}

void DeviceLink::setColumnSensitivities(const std::array<int32_t, TavoKra::matrixSize>& sensitivities) {
    for (int32_t column = 0; column < TavoKra::matrixSize; ++column) {
        const int32_t sensitivity = sensitivities[static_cast<std::size_t>(column)];
        device->setColumnSensitivity(column, sensitivity);
        sent[static_cast<std::size_t>(column)] = sensitivity;
    }
}

std::vector<ScopeFrame> DeviceLink::read() {
    const std::vector<TavoKra::DeviceFrame> read = device->readNonBlocking();
    std::vector<ScopeFrame> frames;
    frames.reserve(read.size());
    for (const TavoKra::DeviceFrame& frame : read) {
        frames.push_back(toScopeFrame(frame));
        std::copy(sent.begin(), sent.end(), std::begin(frames.back().sensitivities));
    }
    return frames;
}

void DeviceLink::stop() {
    if (!acquiring) return;
    // Cleared before the call, so a stop that throws is not tried again by the destructor.
    acquiring = false;
    device->stopDataAcquisition();
}

}  // namespace scope
