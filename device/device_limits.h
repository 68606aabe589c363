// What a device of the KRA64 family can report, and the settings it accepts.
// Anything reported beyond is refused before it sizes a list, an allocation
// or a loop of library calls.
#ifndef KRA64_DEVICE_DEVICE_LIMITS_H
#define KRA64_DEVICE_DEVICE_LIMITS_H

#include <cstdint>

namespace TavoKra {

// Peripheral ids are a base per kind plus the index, and the bases lie 0x100
// apart: no kind can have more.
constexpr int32_t maxPeripheralsPerKind = 0x100;
// One bit per line in the output-enable mask.
constexpr int32_t maxIoLinesPerPort = 32;
// The deepest read buffer of the family is 32 frames; this leaves room for
// devices to come while a read stays within a few megabytes.
constexpr int32_t maxFramesPerReadLimit = 1024;
// The library's error texts are a line or two; this is ample.
constexpr int32_t maxErrorTextLength = 65536;
// A USB bus holds at most 127 devices.
constexpr int32_t maxEnumeratedDevices = 127;
// A column's sensitivity; the device refuses any other.
constexpr int32_t minSensitivity = 0;
constexpr int32_t maxSensitivity = 63;

}  // namespace TavoKra

#endif
