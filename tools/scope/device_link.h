// kra64-scope's connection to a device, made with the module's device layer
// in the capture thread's order (find, open, digital port 1, counter 0, the
// 70-input frame, 50 frames per second), so that it fails with the module's
// texts where the module would.
#ifndef KRA64_SCOPE_DEVICE_LINK_H
#define KRA64_SCOPE_DEVICE_LINK_H

#include "device/device.h"
#include "device/sensor_layout.h"
#include "scope/scope_frame.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scope {

// What the module's Capture is given: the bus "usb" with an empty address,
// or "net" with the configured address followed by ":10001".
struct DeviceSource {
    std::string bus;
    std::string address;
    // "usb" or "net:ADDRESS", as the user typed it.
    std::string name;
};

// Throws std::invalid_argument for anything but "usb" and "net:ADDRESS".
DeviceSource parseSource(const std::string& text);

class DeviceLink {
public:
    static constexpr float frameRate = 50.0f;

    // Finds, opens and configures the device and starts acquisition; throws
    // the module's texts. Nothing stays open after a throw.
    explicit DeviceLink(const DeviceSource& source);
    // Stops acquisition (if still running) and closes the device.
    ~DeviceLink();

    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // All eight columns, column 0 first, as the capture thread sends them.
    void setColumnSensitivities(const std::array<int32_t, TavoKra::matrixSize>& sensitivities);
    // The frames acquired since the last read, converted as the capture
    // thread converts them (time left at 0), each with the sensitivities
    // sent last (the device's default before any); a frame that fails drops
    // the whole read with the module's text.
    std::vector<ScopeFrame> read();
    // Stops acquisition; throws the library's text.
    void stop();

private:
    std::unique_ptr<TavoKra::Device> device;
    bool acquiring = false;
    std::array<int32_t, TavoKra::matrixSize> sent;
};

}  // namespace scope

#endif
