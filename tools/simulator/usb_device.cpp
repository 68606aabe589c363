/*
 * Puts the device service behind a USB device's exchange: each request reaches it by a direct
 * call, with the four-byte length prefix left off the request and cut from the answer.
 */
#include "simulator/usb_device.h"

#include "simulator/result_code.h"
#include "simulator/usb_bus.h"

namespace TavoKraSim {

UsbDevice::UsbDevice(uint64_t seed, const std::string& description)
    : service(seed, UsbBus::attachedPattern(), description) {
    greet();
}

void UsbDevice::exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& answer) {
    // What the service notes for kra64-netsim's log has no reader here.
    std::vector<std::string> events;
    answer.clear();
    // A failed handle, or an answer too short to hold its prefix, becomes internalError.
    if (!service.handle(request.data() + 4, request.size() - 4, answer, events) || answer.size() < 4) {
        throw DeviceError(ResultCode::internalError);
    }
    answer.erase(answer.begin(), answer.begin() + 4);
}

}  // namespace TavoKraSim
