// One frame as the device delivers it: a value per peripheral of the device,
// list by list, whatever the input frame selected.
#ifndef KRA64_DEVICE_DEVICE_FRAME_H
#define KRA64_DEVICE_DEVICE_FRAME_H

#include <cstdint>
#include <vector>

namespace TavoKra {

struct DeviceFrame {
    std::vector<float> analogInputs;
    std::vector<float> sensorInputs;
    std::vector<int32_t> digitalPorts;
    std::vector<uint32_t> counters;
    std::vector<int32_t> triggers;
};

}  // namespace TavoKra

#endif
