// The capture thread: finds, opens and configures the device, then polls it
// until the Capture asks it to stop.
#include "capture/capture.h"

#include "device/device.h"
#include "device/tavokra_api.h"
#include "numeric/checked_cast.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace TavoKra {

namespace {

constexpr std::size_t analogCount = 4;
constexpr std::chrono::milliseconds pollInterval(10);

// The host takes an empty error text for "no error".
const char* const emptyErrorText = "The device library reported an error without a text.";
const char* const unknownErrorText = "Unknown error in the capture thread.";

// Element access that names a missing peripheral the same way on every
// platform.
template <typename T>
const T& element(const std::vector<T>& items, std::size_t index)
{
    if (index >= items.size()) {
        throw std::out_of_range("invalid vector<T> subscript");
    }
    return items[index];
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a base-10 signed 32-bit integer the way the standard string-to-int
// conversion does: leading blanks, an optional sign, digits up to the first
// other character.
int32_t parsePort(const std::string& text)
{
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
        if (!tooLarge) {
            magnitude = magnitude * 10 + (text[position] - '0');
            tooLarge = magnitude > limit;
        }
        ++position;
    }
    if (position == firstDigit) {
        throw std::invalid_argument("invalid stoi argument");
    }
    if (tooLarge || (!negative && magnitude == limit)) {
        throw std::out_of_range("stoi argument out of range");
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

std::vector<Device> findDevices(const std::string& bus, const std::string& address)
{
    std::vector<Device> devices;
    if (bus == "net") {
        std::vector<std::string> pieces;
        boost::algorithm::split(pieces, address, boost::is_any_of(":"), boost::algorithm::token_compress_off);
        if (pieces.size() != 2) {
            throw std::invalid_argument("Invalid format for NET device.");
        }
        const int32_t port = parsePort(pieces[1]);
        devices.push_back(Device::network(pieces[0], port, DeviceTypeTavoKra));
    } else if (bus == "usb") {
        devices = Device::enumerate(DeviceTypeTavoKra);
    } else {
        throw std::invalid_argument("Unknown bus.");
    }
    return devices;
}

void configure(const Device& device)
{
    const DigitalPort& port = element(device.digitalPorts, 1);
    port.setOutputEnableMask(0);
    port.write(0);

    const Counter& counter = element(device.counters, 0);
    counter.setConfig(TAVOKRA_COUNTER_CODE);
    counter.setEnabled(true);

    std::vector<Input> inputs;
    inputs.reserve(2 + sensorCount + analogCount);
    inputs.push_back(element(device.counters, 0));
    inputs.push_back(static_cast<const Input&>(element(device.digitalPorts, 1)));
    for (std::size_t k = 0; k < sensorCount; ++k) {
        inputs.push_back(element(device.sensorInputs, k));
    }
    for (std::size_t k = 0; k < analogCount; ++k) {
        inputs.push_back(element(device.analogInputs, k));
    }
    device.setupInputFrame(inputs);
}

SensorFrame toSensorFrame(const DeviceFrame& source)
{
    SensorFrame frame{};
    frame.counter = element(source.counters, 0);
    frame.digitalPort = checkedCast<uint16_t>(element(source.digitalPorts, 1));
    for (std::size_t k = 0; k < sensorCount; ++k) {
        frame.sensors[k] = element(source.sensorInputs, k) / 2.5f;
    }
    for (std::size_t k = 0; k < analogCount; ++k) {
        frame.analogInputs[k] = element(source.analogInputs, k);
    }
    return frame;
}

}  // namespace

void Capture::run()
{
    std::unique_ptr<Device> device;
    // The outer handler is the last resort: nothing may leave the thread, not
    // even a failure to store the text.
    try {
        try {
            const std::vector<Device> devices = findDevices(bus, address);
            if (devices.size() != 1) {
                throw std::runtime_error("Can't open device.");
            }
            device = std::make_unique<Device>(devices.front());
            device->open();
            configure(*device);
            device->startDataAcquisition(frameRate, false);

            const DigitalPort& port = element(device->digitalPorts, 1);
            while (!stopRequested) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (sensitivityChanged) {
                        for (int32_t column = 0; column < matrixSize; ++column) {
                            device->setColumnSensitivity(column, columnSensitivity[column]);
                        }
                        sensitivityChanged = false;
                    }
                    if (digitalOutputChanged) {
                        port.setOutputEnableMask(digitalOutputEnableMask);
                        port.write(digitalOutputValue);
                        digitalOutputChanged = false;
                    }
                }

                const std::vector<DeviceFrame> read = device->readNonBlocking();
                if (!read.empty()) {
                    // Converted in full before anything is appended: a frame
                    // that fails drops its whole batch.
                    std::vector<SensorFrame> batch;
                    batch.reserve(read.size());
                    for (const DeviceFrame& frame : read) {
                        batch.push_back(toSensorFrame(frame));
                    }
                    appendFrames(batch);
                }
                std::this_thread::sleep_for(pollInterval);
            }
            device->stopDataAcquisition();
        } catch (const std::exception& e) {
            const std::string text = e.what();
            setErrorText(text.empty() ? std::string(emptyErrorText) : text);
        }
    } catch (...) {
        try {
            setErrorText(unknownErrorText);
        } catch (...) {
        }
    }

    if (device) {
        device->close();
        device.reset();
    }
}

}  // namespace TavoKra
