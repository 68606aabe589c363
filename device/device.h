// A KRA64 device: found by enumeration or made for a network address, opened,
// described by its peripherals, acquiring frames, and closed by its owner.
#ifndef KRA64_DEVICE_DEVICE_H
#define KRA64_DEVICE_DEVICE_H

#include "device/between_calls.h"
#include "device/device_frame.h"
#include "device/device_limits.h"
#include "device/device_type.h"
#include "device/peripherals.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TavoKra {

// Storage that reads fill, kept by the reader between reads so that a warm
// poll allocates nothing: frames[0, frameCount) are the last read's frames.
struct ReadBuffer {
    std::vector<float> values;
    std::vector<int32_t> integers;
    std::vector<DeviceFrame> frames;
    std::size_t frameCount = 0;
};

// Copies are deep but share the handle value. Destruction never closes the
// handle: the owner calls close.
class Device {
public:
    // An enumerated device.
    Device(const std::string& identifier, const DeviceType& type, const std::string& description);
    // A network device.
    Device(const std::string& host, int32_t port, const DeviceType& type, const std::string& description);

    static Device network(const std::string& host, int32_t port, const DeviceType& type);
    // The devices the library reports for the filter, none of them open.
    // betweenCalls, if given, runs between two library calls.
    static std::vector<Device> enumerate(const DeviceType& filter, const BetweenCalls& betweenCalls = {});

    // Opens the handle and rebuilds the peripheral lists and maxFramesPerRead,
    // refusing counts beyond the family's limits (device_limits.h).
    // betweenCalls, if given, runs between two library calls. A failure
    // leaves what was built so far, handle included: close it.
    void open(const BetweenCalls& betweenCalls = {});
    // Releases the handle, whatever its value; never throws.
    void close() noexcept;

    void setupInputFrame(const std::vector<Input>& inputs) const;
    // Returns the frame rate the library reports.
    float startDataAcquisition(float frameRate, bool flag) const;
    void stopDataAcquisition() const;
    // The frames acquired since the last read, at most maxFramesPerRead.
    std::vector<DeviceFrame> readNonBlocking() const;
    // The same into the reader's buffer.
    void readNonBlocking(ReadBuffer& buffer) const;
    void setColumnSensitivity(int32_t column, int32_t sensitivity) const;

    bool isNetwork;
    std::string identifier;
    std::string host;
    std::string description;
    int32_t port;
    int32_t typeId;
    std::string typeName;
    int32_t handle;
    int32_t maxFramesPerRead;
    std::vector<AnalogInput> analogInputs;
    std::vector<AnalogInput> sensorInputs;
    std::vector<DigitalPort> digitalPorts;
    std::vector<Counter> counters;
    std::vector<Trigger> triggers;
};

}  // namespace TavoKra

#endif
