#include "scope/device_link.h"

#include "device/tavokra_api.h"
#include "numeric/checked_cast.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <cstddef>
#include <stdexcept>

namespace scope {

namespace {

// The port the module always dials.
const char* const networkPortSuffix = ":10001";

// Element access that names a missing peripheral as the module does.
template <typename T>
const T& element(const std::vector<T>& items, std::size_t index) {
    if (index >= items.size()) throw std::out_of_range("invalid vector<T> subscript");
    return items[index];
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The port piece as the standard string-to-int conversion reads it, with its
// texts: the module reads it so.
int32_t parsePort(const std::string& text) {
    std::size_t position = 0;
    while (position < text.size() && isBlank(text[position])) ++position;
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    const std::size_t firstDigit = position;
    const int64_t limit = int64_t{1} << 31;
    int64_t magnitude = 0;
    bool tooLarge = false;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        if (!tooLarge) {
            magnitude = magnitude * 10 + (text[position] - '0');
            tooLarge = magnitude > limit;
        }
        ++position;
    }
    if (position == firstDigit) throw std::invalid_argument("invalid stoi argument");
    if (tooLarge || (!negative && magnitude == limit)) throw std::out_of_range("stoi argument out of range");
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

std::vector<TavoKra::Device> findDevices(const DeviceSource& source) {
    if (source.bus == "net") {
        std::vector<std::string> pieces;
        boost::algorithm::split(pieces, source.address, boost::is_any_of(":"), boost::algorithm::token_compress_off);
        if (pieces.size() != 2) throw std::invalid_argument("Invalid format for NET device.");
        return {TavoKra::Device::network(pieces[0], parsePort(pieces[1]), TavoKra::DeviceTypeTavoKra)};
    }
    if (source.bus == "usb") return TavoKra::Device::enumerate(TavoKra::DeviceTypeTavoKra);
    throw std::invalid_argument("Unknown bus.");
}

void configure(const TavoKra::Device& device) {
    const TavoKra::DigitalPort& port = element(device.digitalPorts, 1);
    port.setOutputEnableMask(0);
    port.write(0);

    const TavoKra::Counter& counter = element(device.counters, 0);
    counter.setConfig(TAVOKRA_COUNTER_CODE);
    counter.setEnabled(true);

    std::vector<TavoKra::Input> inputs;
    inputs.push_back(element(device.counters, 0));
    inputs.push_back(static_cast<const TavoKra::Input&>(element(device.digitalPorts, 1)));
    for (std::size_t k = 0; k < TavoKra::sensorCount; ++k) inputs.push_back(element(device.sensorInputs, k));
    for (std::size_t k = 0; k < TavoKra::analogInputCount; ++k) inputs.push_back(element(device.analogInputs, k));
    device.setupInputFrame(inputs);
}

ScopeFrame toScopeFrame(const TavoKra::DeviceFrame& source) {
    ScopeFrame frame;
    frame.counter = element(source.counters, 0);
    frame.port = TavoKra::checkedCast<uint16_t>(element(source.digitalPorts, 1));
    for (std::size_t k = 0; k < TavoKra::sensorCount; ++k) frame.sensors[k] = element(source.sensorInputs, k);
    for (std::size_t k = 0; k < TavoKra::analogInputCount; ++k) {
        frame.analogInputs[k] = element(source.analogInputs, k);
    }
    return frame;
}

}  // namespace

DeviceSource parseSource(const std::string& text) {
    if (text == "usb") return {"usb", "", text};
    const std::string prefix = "net:";
    if (text.compare(0, prefix.size(), prefix) == 0 && text.size() > prefix.size()) {
        return {"net", text.substr(prefix.size()) + networkPortSuffix, text};
    }
    throw std::invalid_argument("the device is \"usb\" or \"net:ADDRESS\", not \"" + text + "\"");
}

DeviceLink::DeviceLink(const DeviceSource& source) {
    const std::vector<TavoKra::Device> devices = findDevices(source);
    if (devices.size() != 1) throw std::runtime_error("Can't open device.");
    device = std::make_unique<TavoKra::Device>(devices.front());
    try {
        device->open();
        configure(*device);
        device->startDataAcquisition(frameRate, false);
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
        device->setColumnSensitivity(column, sensitivities[static_cast<std::size_t>(column)]);
    }
}

std::vector<ScopeFrame> DeviceLink::read() {
    const std::vector<TavoKra::DeviceFrame> read = device->readNonBlocking();
    std::vector<ScopeFrame> frames;
    frames.reserve(read.size());
    for (const TavoKra::DeviceFrame& frame : read) frames.push_back(toScopeFrame(frame));
    return frames;
}

void DeviceLink::stop() {
    if (!acquiring) return;
    acquiring = false;
    device->stopDataAcquisition();
}

}  // namespace scope
