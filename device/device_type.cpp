#include "device/device_type.h"

#include "device/tavokra_api.h"

// Built before, and so destroyed after, every object without a priority: a
// capture thread still connecting while the module's other statics go at
// process exit may read them until the registry has stopped it.
#define KRA64_EARLY_STATIC __attribute__((init_priority(1000)))

namespace TavoKra {

const DeviceType DeviceTypeAll KRA64_EARLY_STATIC{TAVOKRA_TYPE_ALL, "All"};
const DeviceType DeviceTypeUsb KRA64_EARLY_STATIC{TAVOKRA_TYPE_USB, "Usb"};
const DeviceType DeviceTypeTavoKra KRA64_EARLY_STATIC{TAVOKRA_TYPE_KRA64, "TavoKra"};

}  // namespace TavoKra
