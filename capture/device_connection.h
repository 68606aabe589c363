// The steps that reach a device and read it, shared by the capture thread and
// kra64-scope so that both make the same library calls in the same order and
// fail with the same texts: find the device on its bus, configure digital
// port 1, counter 0 and the 70-input frame, and take the inputs out of a
// delivered frame.
#ifndef KRA64_CAPTURE_DEVICE_CONNECTION_H
#define KRA64_CAPTURE_DEVICE_CONNECTION_H

#include "device/between_calls.h"
#include "device/device.h"
#include "device/device_frame.h"
#include "device/sensor_layout.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace TavoKra {

// The pause between two reads of an acquiring device.
constexpr std::chrono::milliseconds pollInterval(10);

// The text for a device error that comes without one: the host takes an
// empty error text for "no error".
constexpr const char* emptyErrorText = "The device library reported an error without a text.";

// Element access that names a missing peripheral the same way on every
// platform.
template <typename T>
const T& element(const std::vector<T>& items, std::size_t index) {
    if (index >= items.size()) {
        throw std::out_of_range("invalid vector<T> subscript");
    }
    return items[index];
}

// The devices at bus "net" with address "HOST:PORT", or on bus "usb". The
// check runs between the device calls; it may throw to abandon the search.
std::vector<Device> findDevices(const std::string& bus, const std::string& address, const BetweenCalls& betweenCalls);

// Digital port 1 as input, counter 0 counting, and the input frame of the
// counter, the port, the sensors and the analog inputs; the check runs after
// each device call.
void configure(const Device& device, const BetweenCalls& betweenCalls);

// One frame's inputs as the device delivered them.
struct FrameInputs {
    uint32_t counter = 0;
    uint16_t digitalPort = 0;
    float sensors[sensorCount] = {};
    float analogInputs[analogInputCount] = {};
};

// Throws the texts above for a frame that lacks an input of the frame
// configure sets up, and the checked conversion's for a port out of range.
FrameInputs frameInputs(const DeviceFrame& source);

}  // namespace TavoKra

#endif
