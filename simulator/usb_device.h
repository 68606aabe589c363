// A device on the simulated USB bus: a DeviceModel on the system's clock.
#ifndef KRA64_SIMULATOR_USB_DEVICE_H
#define KRA64_SIMULATOR_USB_DEVICE_H

#include "simulator/device_api.h"
#include "simulator/device_model.h"

#include <mutex>

namespace TavoKraSim {

// Each method locks mutex and then forwards to model.
class UsbDevice : public DeviceApi {
public:
    // The seed is handed to the model.
    explicit UsbDevice(uint64_t seed);

    int32_t parameter(int32_t index) override;
    std::string peripheralName(int32_t id) override;
    int32_t ioCount(int32_t portId) override;
    std::string ioName(int32_t portId, int32_t line) override;
    void setOutputEnableMask(int32_t portId, int32_t mask) override;
    void writePort(int32_t portId, int32_t value) override;
    void setColumnSensitivity(int32_t column, int32_t sensitivity) override;
    void setCounterConfig(int32_t counterId, int32_t code) override;
    void setCounterEnable(int32_t counterId, int32_t enable) override;
    void setupInputFrame(const std::vector<int32_t>& ids) override;
    float start(int32_t flag, float frameRate, int32_t reserved) override;
    void stop() override;
    int32_t read(float* floats, int32_t* integers) override;

private:
    // Held by every public method for the whole model call.
    std::mutex mutex;
    // Touched only while mutex is held.
    DeviceModel model;
};

}  // namespace TavoKraSim

#endif
