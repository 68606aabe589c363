// The simulated USB bus: how many KRA64 are attached comes from the
// environment variable TAVOKRA_SIM_USB_DEVICES (default 1), read anew at
// every enumeration, as if devices were plugged in between. What they
// measure comes from TAVOKRA_SIM_USB_LOAD, read at every open: unset, the
// moving spot; a number of newtons, that steady load on every sensor.
#ifndef KRA64_SIMULATOR_USB_BUS_H
#define KRA64_SIMULATOR_USB_BUS_H

#include "simulator/frame_pattern.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TavoKraSim {

constexpr const char* usbDevicesVariable = "TAVOKRA_SIM_USB_DEVICES";
constexpr const char* usbLoadVariable = "TAVOKRA_SIM_USB_LOAD";
constexpr int32_t defaultUsbDevices = 1;
constexpr int32_t maxUsbDevices = 127;  // what one USB host controller can address

struct UsbEntry {
    std::string identifier;
    int32_t typeId;
    std::string description;
};

class UsbBus {
public:
    // The attached count as the variable gives it: a plain decimal number,
    // capped at maxUsbDevices; anything else means the default.
    static int32_t attachedCount();
    static std::string identifierOf(int32_t number);
    static std::string descriptionOf(int32_t number);
    // The device's number (1, 2, ...) if the identifier names an attached one.
    static std::optional<int32_t> findAttached(const std::string& identifier);
    // The load the variable gives (a plain decimal number of newtons within
    // 0..maxLoad); the moving spot when it is unset or anything else.
    static Pattern attachedPattern();

    // Lists the attached devices that pass the filter; returns their count.
    int32_t beginEnumerate(int32_t typeIdFilter);
    // Null past the end of the last listing.
    const UsbEntry* entry(int32_t index) const;

private:
    std::vector<UsbEntry> listed;
};

}  // namespace TavoKraSim

#endif
