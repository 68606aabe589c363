/*
 * Lists the simulated USB devices. Their number and load pattern are read from environment
 * variables on each call, not kept. Devices are numbered from 1 and named by identifierOf.
 * beginEnumerate fills the list that entry() indexes, so entry() reflects only the most recent
 * enumeration.
 */
#include "simulator/usb_bus.h"

#include "device/tavokra_api.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace TavoKraSim {

int32_t UsbBus::attachedCount() {
    const char* value = std::getenv(usbDevicesVariable);
    if (value == nullptr || *value == '\0') {
        return defaultUsbDevices;
    }
    int32_t count = 0;
    // Only decimal digits are accepted. An empty value, a sign or any other character gives the
    // default. The count is capped as soon as it passes maxUsbDevices, which also keeps a long
    // digit string from overflowing.
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return defaultUsbDevices;
        }
        count = count * 10 + (*c - '0');
        if (count > maxUsbDevices) {
            return maxUsbDevices;
        }
    }
    return count;
}

Pattern UsbBus::attachedPattern() {
    const char* value = std::getenv(usbLoadVariable);
    // The character test rejects signs, exponents and spaces that strtod would accept. An empty
    // string passes this test, but strtod then stops at its first byte and the check below falls
    // back to movingSpot.
    if (value == nullptr || std::strspn(value, "0123456789.") != std::strlen(value)) {
        return Pattern::movingSpot;
    }
    char* end = nullptr;
    const double newtons = std::strtod(value, &end);
    if (end == value || *end != '\0' || !std::isfinite(newtons) || newtons > maxLoad) {
        return Pattern::movingSpot;
    }
    return Pattern::load(newtons);
}

std::string UsbBus::identifierOf(int32_t number) {
    std::string digits = std::to_string(number);
    // Pads to at least four digits: 7 becomes KRA64-USB-0007, while 12345 stays KRA64-USB-12345.
    return "KRA64-USB-" + std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

std::string UsbBus::descriptionOf(int32_t number) {
    return "Tavo KRA64 sensor array (simulated, USB #" + std::to_string(number) + ")";
}

std::optional<int32_t> UsbBus::findAttached(const std::string& identifier) {
    // Matches against the current count, so an identifier stops being found once the variable is
    // lowered below its number.
    const int32_t count = attachedCount();
    for (int32_t number = 1; number <= count; ++number) {
        if (identifier == identifierOf(number)) {
            return number;
        }
    }
    return std::nullopt;
}

int32_t UsbBus::beginEnumerate(int32_t typeIdFilter) {
    listed.clear();
    // Every attached device is a KRA64 on USB, so the three filters the
    // library knows list them all; any other type has none.
    if (typeIdFilter != TAVOKRA_TYPE_ALL && typeIdFilter != TAVOKRA_TYPE_USB && typeIdFilter != TAVOKRA_TYPE_KRA64) {
        return 0;
    }
    const int32_t count = attachedCount();
    for (int32_t number = 1; number <= count; ++number) {
        listed.push_back({identifierOf(number), TAVOKRA_TYPE_KRA64, descriptionOf(number)});
    }
    return count;
}

const UsbEntry* UsbBus::entry(int32_t index) const {
    // Null for any index outside the most recent listing, negative ones included.
    if (index < 0 || static_cast<size_t>(index) >= listed.size()) {
        return nullptr;
    }
    return &listed[static_cast<size_t>(index)];
}

}  // namespace TavoKraSim
