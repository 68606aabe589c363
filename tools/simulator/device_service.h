// The network side of one connection to a simulated KRA64: answers each
// request of the wire protocol from a DeviceModel of its own.
#ifndef KRA64_SIMULATOR_DEVICE_SERVICE_H
#define KRA64_SIMULATOR_DEVICE_SERVICE_H

#include "simulator/device_model.h"
#include "simulator/wire_message.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TavoKraSim {

class DeviceService {
public:
    DeviceService(uint64_t seed, Pattern pattern, std::string description,
                  std::shared_ptr<const FrameReplay> replay = nullptr);

    // Answers one message (its body, after the length) by appending the
    // answer to `out`, and notes what changed on the device in `events`.
    // False when the stream is not a client of ours or out of step; the
    // connection must then be closed.
    bool handle(const uint8_t* body, size_t size, std::vector<uint8_t>& out, std::vector<std::string>& events);

private:
    void answer(MessageReader& request, MessageWriter& reply, std::vector<std::string>& events);

    DeviceModel model;
    std::string description;
    bool greeted = false;
};

}  // namespace TavoKraSim

#endif
