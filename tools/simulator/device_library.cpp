#include "simulator/device_library.h"

#include "simulator/network_device.h"
#include "simulator/usb_device.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace TavoKraSim {

DeviceLibrary& DeviceLibrary::instance() {
    // Never destroyed: a capture thread may still call in while the process
    // runs its exit handlers.
    static DeviceLibrary* library = [] {
        DeviceLibrary* created = new DeviceLibrary;
#if defined(__SANITIZE_ADDRESS__)
        // Kept on purpose; once the library is unloaded nothing points to it.
        __lsan_ignore_object(created);
#endif
        return created;
    }();
    return *library;
}

int32_t DeviceLibrary::beginEnumerate(int32_t typeIdFilter) {
    std::lock_guard<std::mutex> lock(mutex);
    return usb.beginEnumerate(typeIdFilter);
}

UsbEntry DeviceLibrary::enumerated(int32_t index) {
    std::lock_guard<std::mutex> lock(mutex);
    const UsbEntry* entry = usb.entry(index);
    if (entry == nullptr) {
        throw DeviceError(ResultCode::enumerationIndexOutOfRange);
    }
    return *entry;
}

int32_t DeviceLibrary::add(std::shared_ptr<DeviceApi> device, int32_t usbNumber) {
    const int32_t handle = nextHandle++;
    devices.emplace(handle, OpenDevice{std::move(device), usbNumber});
    return handle;
}

int32_t DeviceLibrary::open(const std::string& identifier) {
    const std::optional<int32_t> number = UsbBus::findAttached(identifier);
    if (!number) {
        throw DeviceError(ResultCode::unknownIdentifier);
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& open : devices) {
        if (open.second.usbNumber == *number) {
            throw DeviceError(ResultCode::deviceInUse);
        }
    }
    // Each device has its own seed, so that two of them differ.
    return add(std::make_shared<UsbDevice>(static_cast<uint64_t>(*number), UsbBus::descriptionOf(*number)), *number);
}

int32_t DeviceLibrary::openNetwork(const std::string& host, int32_t port, int32_t typeId, std::string& description) {
    // Connecting takes time: not under the lock, or every other caller waits.
    auto device = std::make_shared<NetworkDevice>(host, port, typeId);
    description = device->description();
    std::lock_guard<std::mutex> lock(mutex);
    return add(std::move(device), 0);
}

void DeviceLibrary::close(int32_t handle) {
    std::shared_ptr<DeviceApi> closing;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = devices.find(handle);
        if (found == devices.end()) {
            throw DeviceError(ResultCode::invalidHandle);
        }
        closing = std::move(found->second.device);
        devices.erase(found);
    }
    // Released here, outside the lock: closing a socket need not hold others up.
}

std::shared_ptr<DeviceApi> DeviceLibrary::device(int32_t handle) {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = devices.find(handle);
    if (found == devices.end()) {
        throw DeviceError(ResultCode::invalidHandle);
    }
    return found->second.device;
}

int32_t DeviceLibrary::resultOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const DeviceError& deviceError) {
        std::lock_guard<std::mutex> lock(mutex);
        return texts.codeFor(deviceError);
    } catch (...) {
        return static_cast<int32_t>(ResultCode::internalError);
    }
}

std::string DeviceLibrary::errorText(int32_t result) {
    std::lock_guard<std::mutex> lock(mutex);
    return texts.text(result);
}

}  // namespace TavoKraSim
