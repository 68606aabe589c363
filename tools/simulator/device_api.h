// What the library does with an open handle. Every operation is one request
// of the wire protocol (PROTOCOL.md) and its answer, whether the device sits
// on the simulated USB bus or behind a TCP connection: a device answers
// alike on both, with the same result codes. Calls on one device are
// serialised here; operations throw DeviceError.
#ifndef KRA64_SIMULATOR_DEVICE_API_H
#define KRA64_SIMULATOR_DEVICE_API_H

#include "simulator/wire_message.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace TavoKraSim {

class DeviceApi {
public:
    virtual ~DeviceApi() = default;

    int32_t parameter(int32_t index);
    std::string peripheralName(int32_t id);
    int32_t ioCount(int32_t portId);
    std::string ioName(int32_t portId, int32_t line);
    void setOutputEnableMask(int32_t portId, int32_t mask);
    void writePort(int32_t portId, int32_t value);
    void setColumnSensitivity(int32_t column, int32_t sensitivity);
    void setCounterConfig(int32_t counterId, int32_t code);
    void setCounterEnable(int32_t counterId, int32_t enable);
    void setupInputFrame(const std::vector<int32_t>& ids);
    float start(int32_t flag, float frameRate, int32_t reserved);
    void stop();
    // Writes at most maxFramesPerRead frames in the read layout.
    int32_t read(float* floats, int32_t* integers);

protected:
    struct Greeting {
        int32_t typeId;
        std::string description;
    };
    // The first request on a device; its transport calls it once, when made.
    Greeting greet();

    // Hands one request (length prefix included) to the device and leaves
    // the body of its answer in `answer`; throws DeviceError when no answer
    // comes.
    virtual void exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& answer) = 0;
    // The answer was not one of ours: the transport must not be used again.
    virtual void abandon() = 0;

private:
    // Exchanges the request and hands the answer's fields after its result
    // to `decode`, all under the lock; a nonzero result throws the device's
    // error.
    template <typename Decode>
    auto call(MessageWriter& request, Decode decode);
    void callWithPair(Opcode opcode, int32_t first, int32_t second);
    [[noreturn]] void fail();

    std::mutex mutex;
    std::vector<uint8_t> answer;
};

}  // namespace TavoKraSim

#endif
