/*
 * Turns a bus and an address into device handles and sets up a found device's digital port,
 * counter and input frame in a fixed order of calls. It also takes one delivered frame apart into
 * its counter, port, sensor and analog values. Network addresses are split and their port is
 * parsed here. Every peripheral is reached through element, so a missing one fails with one text
 * on every platform.
 */
#include "capture/device_connection.h"

#include "device/tavokra_api.h"
#include "numeric/checked_cast.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

namespace TavoKra {

namespace {

// These are the six characters isspace accepts in the "C" locale.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a base-10 signed 32-bit integer the way the standard string-to-int
// conversion does: leading blanks, an optional sign, digits up to the first
// other character.
int32_t parsePort(const std::string& text) {
    std::size_t position = 0;
    while (position < text.size() && isBlank(text[position])) {
        ++position;
    }
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    const std::size_t firstDigit = position;
    // Up to 2^31 fits the magnitude; anything beyond is out of range anyway.
    const int64_t limit = int64_t{1} << 31;
    int64_t magnitude = 0;
    bool tooLarge = false;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        // Once too large, digits are still consumed but no longer added, so the int64 cannot
        // overflow on a long string of digits.
        if (!tooLarge) {
            magnitude = magnitude * 10 + (text[position] - '0');
            tooLarge = magnitude > limit;
        }
        ++position;
    }
    // With no digits, for example "" or " -x", the argument is invalid.
    if (position == firstDigit) {
        throw std::invalid_argument("invalid stoi argument");
    }
    // For example, "-2147483648" is accepted, "2147483648" is out of range, and "12ab" gives 12.
    if (tooLarge || (!negative && magnitude == limit)) {
        throw std::out_of_range("stoi argument out of range");
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

std::vector<Device> findDevices(const std::string& bus, const std::string& address, const BetweenCalls& betweenCalls) {
    std::vector<Device> devices;
    if (bus == "net") {
        std::vector<std::string> pieces;
        // Empty pieces are kept, so "HOST:" fails in parsePort and "a:b:c" fails the count of
        // pieces.
        boost::algorithm::split(pieces, address, boost::is_any_of(":"), boost::algorithm::token_compress_off);
        if (pieces.size() != 2) {
            throw std::invalid_argument("Invalid format for NET device.");
        }
        const int32_t port = parsePort(pieces[1]);
        devices.push_back(Device::network(pieces[0], port, DeviceTypeTavoKra));
    } else if (bus == "usb") {
        // Every device found is returned; connect opens one only when exactly one is found.
        devices = Device::enumerate(DeviceTypeTavoKra, betweenCalls);
    } else {
        throw std::invalid_argument("Unknown bus.");
    }
    return devices;
}

void configure(const Device& device, const BetweenCalls& betweenCalls) {
    const DigitalPort& port = element(device.digitalPorts, 1);
    // A mask of 0 sets the port as input before it is written.
    port.setOutputEnableMask(0);
    runBetweenCalls(betweenCalls);
    port.write(0);
    runBetweenCalls(betweenCalls);

    const Counter& counter = element(device.counters, 0);
    counter.setConfig(TAVOKRA_COUNTER_CODE);
    runBetweenCalls(betweenCalls);
    counter.setEnabled(true);
    runBetweenCalls(betweenCalls);

    std::vector<Input> inputs;
    // Two slots for the counter and the port, then one per sensor and per analog input.
    inputs.reserve(2 + sensorCount + analogInputCount);
    inputs.push_back(element(device.counters, 0));
    inputs.push_back(static_cast<const Input&>(element(device.digitalPorts, 1)));
    for (std::size_t k = 0; k < sensorCount; ++k) {
        inputs.push_back(element(device.sensorInputs, k));
    }
    for (std::size_t k = 0; k < analogInputCount; ++k) {
        inputs.push_back(element(device.analogInputs, k));
    }
    device.setupInputFrame(inputs);
    runBetweenCalls(betweenCalls);
}

FrameInputs frameInputs(const DeviceFrame& source) {
    FrameInputs inputs;
    inputs.counter = element(source.counters, 0);
    // A port value that does not fit 16 bits throws instead of being cut.
    inputs.digitalPort = checkedCast<uint16_t>(element(source.digitalPorts, 1));
    for (std::size_t k = 0; k < sensorCount; ++k) {
        inputs.sensors[k] = element(source.sensorInputs, k);
    }
    for (std::size_t k = 0; k < analogInputCount; ++k) {
        inputs.analogInputs[k] = element(source.analogInputs, k);
    }
    return inputs;
}

}  // namespace TavoKra
