// A device on the simulated USB bus: the same device service as a network
// device of kra64-netsim, reached by a function call instead of a socket.
#ifndef KRA64_SIMULATOR_USB_DEVICE_H
#define KRA64_SIMULATOR_USB_DEVICE_H

#include "simulator/device_api.h"
#include "simulator/device_service.h"

namespace TavoKraSim {

class UsbDevice : public DeviceApi {
public:
    UsbDevice(uint64_t seed, const std::string& description);

private:
    void exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& answer) override;
    void abandon() override {}

    DeviceService service;
};

}  // namespace TavoKraSim

#endif
