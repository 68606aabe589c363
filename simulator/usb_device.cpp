/*
 * Runs each DeviceApi operation on a DeviceModel while holding the object's mutex, so calls on one
 * device reach the model one at a time. The model is seeded with the given value and starts on the
 * movingSpot pattern. start and read pass the current time from DeviceModel::Clock, which ties the
 * frames read to the time elapsed since start. The remaining operations forward their arguments
 * unchanged and return the model's result.
 */
#include "simulator/usb_device.h"

namespace TavoKraSim {

// The seed goes straight to the model, which is built on the movingSpot pattern.
UsbDevice::UsbDevice(uint64_t seed) : model(seed, Pattern::movingSpot) {}

int32_t UsbDevice::parameter(int32_t index) {
    std::lock_guard<std::mutex> lock(mutex);
    return model.parameter(index);
}

std::string UsbDevice::peripheralName(int32_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    return model.peripheralName(id);
}

int32_t UsbDevice::ioCount(int32_t portId) {
    std::lock_guard<std::mutex> lock(mutex);
    return model.ioCount(portId);
}

std::string UsbDevice::ioName(int32_t portId, int32_t line) {
    std::lock_guard<std::mutex> lock(mutex);
    return model.ioName(portId, line);
}

void UsbDevice::setOutputEnableMask(int32_t portId, int32_t mask) {
    std::lock_guard<std::mutex> lock(mutex);
    model.setOutputEnableMask(portId, mask);
}

void UsbDevice::writePort(int32_t portId, int32_t value) {
    std::lock_guard<std::mutex> lock(mutex);
    model.writePort(portId, value);
}

void UsbDevice::setColumnSensitivity(int32_t column, int32_t sensitivity) {
    std::lock_guard<std::mutex> lock(mutex);
    model.setColumnSensitivity(column, sensitivity);
}

void UsbDevice::setCounterConfig(int32_t counterId, int32_t code) {
    std::lock_guard<std::mutex> lock(mutex);
    model.setCounterConfig(counterId, code);
}

void UsbDevice::setCounterEnable(int32_t counterId, int32_t enable) {
    std::lock_guard<std::mutex> lock(mutex);
    model.setCounterEnable(counterId, enable);
}

void UsbDevice::setupInputFrame(const std::vector<int32_t>& ids) {
    std::lock_guard<std::mutex> lock(mutex);
    model.setupInputFrame(ids);
}

// flag and reserved are unnamed and have no effect on the simulated device; the returned value is
// the model's.
float UsbDevice::start(int32_t, float frameRate, int32_t) {
    std::lock_guard<std::mutex> lock(mutex);
    return model.start(frameRate, DeviceModel::Clock::now());
}

void UsbDevice::stop() {
    std::lock_guard<std::mutex> lock(mutex);
    model.stop();
}

// The model fills the caller's arrays with the frames due by the current time and returns how many
// it wrote.
int32_t UsbDevice::read(float* floats, int32_t* integers) {
    std::lock_guard<std::mutex> lock(mutex);
    return model.read(floats, integers, DeviceModel::Clock::now());
}

}  // namespace TavoKraSim
