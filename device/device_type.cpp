#include "device/device_type.h"

#include "device/tavokra_api.h"

namespace TavoKra {

const DeviceType DeviceTypeAll{TAVOKRA_TYPE_ALL, "All"};
const DeviceType DeviceTypeUsb{TAVOKRA_TYPE_USB, "Usb"};
const DeviceType DeviceTypeTavoKra{TAVOKRA_TYPE_KRA64, "TavoKra"};

}  // namespace TavoKra
