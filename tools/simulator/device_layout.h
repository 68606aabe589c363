// The peripherals of a simulated KRA64: their counts, ids, names and the
// place of each value in a frame of the read layout.
//
// The module's tools find the same counts in device/sensor_layout.h; the
// stand-in keeps its own copy on purpose. It plays the device and its vendor
// library, which know nothing of the module's headers, and a module fact that
// went wrong must show up as a disagreement with the device, not be mirrored
// by the stand-in.
#ifndef KRA64_SIMULATOR_DEVICE_LAYOUT_H
#define KRA64_SIMULATOR_DEVICE_LAYOUT_H

#include <cstdint>
#include <optional>
#include <string>

namespace TavoKraSim {

constexpr int32_t analogInputCount = 4;
constexpr int32_t sensorInputCount = 64;
constexpr int32_t digitalPortCount = 2;
constexpr int32_t ioLinesPerPort = 8;
constexpr int32_t counterCount = 1;
constexpr int32_t triggerCount = 2;
constexpr int32_t matrixColumns = 8;
constexpr int32_t maxFramesPerRead = 32;
// Parameter 1, which the module never asks: the analog outputs (none).
constexpr int32_t analogOutputCount = 0;

// One frame of a read: floats are analog then sensor inputs, integers are
// digital ports, counters, then triggers.
constexpr int32_t floatsPerFrame = analogInputCount + sensorInputCount;
constexpr int32_t integersPerFrame = digitalPortCount + counterCount + triggerCount;

enum class PeripheralKind { digitalPort, analogInput, counter, trigger, sensorInput };

struct Peripheral {
    PeripheralKind kind;
    int32_t index;
};

// The peripheral an id names, if the device has it.
std::optional<Peripheral> findPeripheral(int32_t id);

int32_t peripheralId(Peripheral peripheral);
std::string peripheralName(Peripheral peripheral);
std::string ioLineName(int32_t port, int32_t line);

// Where the peripheral's value lies within its frame: an index into the
// frame's floats (analog, sensor) or integers (port, counter, trigger).
int32_t frameSlot(Peripheral peripheral);
bool isFloatSlot(PeripheralKind kind);

}  // namespace TavoKraSim

#endif
