// Device types the library reports, and the three the module knows.
#ifndef KRA64_DEVICE_DEVICE_TYPE_H
#define KRA64_DEVICE_DEVICE_TYPE_H

#include <cstdint>
#include <string>

namespace TavoKra {

struct DeviceType {
    int32_t id;
    std::string name;
};

extern const DeviceType DeviceTypeAll;
extern const DeviceType DeviceTypeUsb;
// The measuring device: the enumeration filter and the type of a network device.
extern const DeviceType DeviceTypeTavoKra;

}  // namespace TavoKra

#endif
