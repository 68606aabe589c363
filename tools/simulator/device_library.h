// The state of the stand-in tavokra library, one per process: the open
// handles, the last USB listing and the error texts. The exported C
// functions are thin wrappers around it; every operation here throws
// DeviceError, which resultOf turns into the code the caller sees.
#ifndef KRA64_SIMULATOR_DEVICE_LIBRARY_H
#define KRA64_SIMULATOR_DEVICE_LIBRARY_H

#include "simulator/device_api.h"
#include "simulator/error_texts.h"
#include "simulator/usb_bus.h"

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace TavoKraSim {

class DeviceLibrary {
public:
    static DeviceLibrary& instance();

    int32_t beginEnumerate(int32_t typeIdFilter);
    UsbEntry enumerated(int32_t index);
    // A USB device serves one handle at a time: a second open fails with
    // deviceInUse until the first handle is closed.
    int32_t open(const std::string& identifier);
    // The handle, and the device's description.
    int32_t openNetwork(const std::string& host, int32_t port, int32_t typeId, std::string& description);
    void close(int32_t handle);
    // The device behind an open handle; it stays valid for the caller even
    // if another thread closes the handle meanwhile.
    std::shared_ptr<DeviceApi> device(int32_t handle);

    // The result code for an exception thrown by an operation.
    int32_t resultOf(std::exception_ptr error);
    std::string errorText(int32_t result);

private:
    DeviceLibrary() = default;
    struct OpenDevice {
        std::shared_ptr<DeviceApi> device;
        // The device's number on the USB bus; 0 for a network device.
        int32_t usbNumber;
    };

    // Needs `mutex`.
    int32_t add(std::shared_ptr<DeviceApi> device, int32_t usbNumber);

    std::mutex mutex;
    std::map<int32_t, OpenDevice> devices;
    int32_t nextHandle = 1;
    UsbBus usb;
    ErrorTexts texts;
};

}  // namespace TavoKraSim

#endif
