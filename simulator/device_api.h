// What the library does with an open handle, whether the device sits on
// the simulated USB bus or behind a TCP connection. Operations throw
// DeviceError; implementations serialise calls on one device themselves.
#ifndef KRA64_SIMULATOR_DEVICE_API_H
#define KRA64_SIMULATOR_DEVICE_API_H

#include <cstdint>
#include <string>
#include <vector>

namespace TavoKraSim {

class DeviceApi {
public:
    virtual ~DeviceApi() = default;

    virtual int32_t parameter(int32_t index) = 0;
    virtual std::string peripheralName(int32_t id) = 0;
    virtual int32_t ioCount(int32_t portId) = 0;
    virtual std::string ioName(int32_t portId, int32_t line) = 0;
    virtual void setOutputEnableMask(int32_t portId, int32_t mask) = 0;
    virtual void writePort(int32_t portId, int32_t value) = 0;
    virtual void setColumnSensitivity(int32_t column, int32_t sensitivity) = 0;
    virtual void setCounterConfig(int32_t counterId, int32_t code) = 0;
    virtual void setCounterEnable(int32_t counterId, int32_t enable) = 0;
    virtual void setupInputFrame(const std::vector<int32_t>& ids) = 0;
    virtual float start(int32_t flag, float frameRate, int32_t reserved) = 0;
    virtual void stop() = 0;
    // Writes at most maxFramesPerRead frames in the read layout.
    virtual int32_t read(float* floats, int32_t* integers) = 0;
};

}  // namespace TavoKraSim

#endif
