// A KRA64 behind a TCP connection to kra64-netsim: every operation is one
// request and its answer, each bounded in time. After a lost connection
// or a missed answer the stream cannot be trusted: the socket is closed
// and every later call reports the connection as lost.
#ifndef KRA64_SIMULATOR_NETWORK_DEVICE_H
#define KRA64_SIMULATOR_NETWORK_DEVICE_H

#include "simulator/device_api.h"
#include "simulator/result_code.h"
#include "simulator/tcp_socket.h"
#include "simulator/wire_message.h"

#include <chrono>
#include <mutex>

namespace TavoKraSim {

class NetworkDevice : public DeviceApi {
public:
    static constexpr std::chrono::milliseconds connectTimeout{5000};
    static constexpr std::chrono::milliseconds answerTimeout{1000};

    // Connects and greets the device; throws DeviceError with the reason.
    NetworkDevice(const std::string& host, int32_t port, int32_t typeId);

    const std::string& description() const { return deviceDescription; }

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
    // Sends the request and returns the answer's payload after its result,
    // throwing the device's error for a nonzero result. Needs `mutex`.
    MessageReader call(MessageWriter& request);
    void callWithPairs(Opcode opcode, int32_t first, int32_t second);
    [[noreturn]] void fail(ResultCode code);

    std::mutex mutex;
    TcpSocket socket;
    std::vector<uint8_t> answer;
    std::string deviceDescription;
};

}  // namespace TavoKraSim

#endif
