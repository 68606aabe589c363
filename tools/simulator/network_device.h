// A KRA64 behind a TCP connection to kra64-netsim: every operation is one
// request and its answer, each bounded in time. After a lost connection, a
// missed answer or an answer to no request the stream cannot be trusted:
// the socket is closed and every later call reports the connection as lost.
#ifndef KRA64_SIMULATOR_NETWORK_DEVICE_H
#define KRA64_SIMULATOR_NETWORK_DEVICE_H

#include "simulator/device_api.h"
#include "simulator/result_code.h"
#include "simulator/tcp_socket.h"

#include <chrono>

namespace TavoKraSim {

class NetworkDevice : public DeviceApi {
public:
    static constexpr std::chrono::milliseconds connectTimeout{5000};
    static constexpr std::chrono::milliseconds answerTimeout{1000};

    // Connects and greets the device; throws DeviceError with the reason.
    NetworkDevice(const std::string& host, int32_t port, int32_t typeId);

    const std::string& description() const { return deviceDescription; }

private:
    void exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& answer) override;
    void abandon() override;
    [[noreturn]] void fail(ResultCode code);

    TcpSocket socket;
    // Whether the last exchange saw the connection end before any byte of
    // its answer: how a device that serves another session turns one away.
    bool closedUnanswered = false;
    std::string deviceDescription;
};

}  // namespace TavoKraSim

#endif
