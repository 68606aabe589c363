/*
 * Maps the simulated device's peripherals between their wire ids, kinds and indices, names and
 * frame positions. The `kinds` table gives each kind its id base and count. `findPeripheral` scans
 * this table to turn an id into a kind and index, and `peripheralId` reverses that. Names and
 * frame slots are computed per kind. Each slot indexes the frame's floats when isFloatSlot holds
 * for the kind, and its integers otherwise.
 */
#include "simulator/device_layout.h"

#include "device/tavokra_api.h"

namespace TavoKraSim {

namespace {

struct KindInfo {
    PeripheralKind kind;
    int32_t idBase;
    int32_t count;
};

const KindInfo kinds[] = {
    {PeripheralKind::digitalPort, TAVOKRA_ID_DIGITAL_PORT, digitalPortCount},
    {PeripheralKind::analogInput, TAVOKRA_ID_ANALOG_INPUT, analogInputCount},
    {PeripheralKind::counter, TAVOKRA_ID_COUNTER, counterCount},
    {PeripheralKind::trigger, TAVOKRA_ID_TRIGGER, triggerCount},
    {PeripheralKind::sensorInput, TAVOKRA_ID_SENSOR_INPUT, sensorInputCount},
};

// Each of the five kinds has an entry, so the fallback to the first entry is not reached for an
// enumerated kind.
const KindInfo& infoOf(PeripheralKind kind) {
    for (const KindInfo& info : kinds) {
        if (info.kind == kind) {
            return info;
        }
    }
    return kinds[0];
}

}  // namespace

std::optional<Peripheral> findPeripheral(int32_t id) {
    for (const KindInfo& info : kinds) {
        // Bases are 0x100 apart; anything past the count is no peripheral.
        if (id >= info.idBase && id < info.idBase + info.count) {
            return Peripheral{info.kind, id - info.idBase};
        }
    }
    return std::nullopt;
}

int32_t peripheralId(Peripheral peripheral) {
    return infoOf(peripheral.kind).idBase + peripheral.index;
}

std::string peripheralName(Peripheral peripheral) {
    const std::string index = std::to_string(peripheral.index);
    switch (peripheral.kind) {
    case PeripheralKind::digitalPort:
        return "Port" + index;
    case PeripheralKind::analogInput:
        return "AI" + index;
    case PeripheralKind::counter:
        return "Counter" + index;
    case PeripheralKind::trigger:
        return "Trigger" + index;
    case PeripheralKind::sensorInput:
        // Row and column of the 8 x 8 matrix, as printed on the sensor mat.
        return "S" + std::to_string(peripheral.index / matrixColumns) +
               std::to_string(peripheral.index % matrixColumns);
    }
    // Only reached for a kind value outside the enumerators.
    return index;
}

std::string ioLineName(int32_t port, int32_t line) {
    return "P" + std::to_string(port) + "." + std::to_string(line);
}

int32_t frameSlot(Peripheral peripheral) {
    switch (peripheral.kind) {
    case PeripheralKind::analogInput:
        return peripheral.index;
    case PeripheralKind::sensorInput:
        // Sensors follow the 4 analog inputs, so sensor 5 sits at float slot 9.
        return analogInputCount + peripheral.index;
    case PeripheralKind::digitalPort:
        return peripheral.index;
    case PeripheralKind::counter:
        return digitalPortCount + peripheral.index;
    case PeripheralKind::trigger:
        // Triggers follow 2 ports and 1 counter, so trigger 1 is integer slot 4, the last of the
        // 5.
        return digitalPortCount + counterCount + peripheral.index;
    }
    return 0;
}

bool isFloatSlot(PeripheralKind kind) {
    return kind == PeripheralKind::analogInput || kind == PeripheralKind::sensorInput;
}

}  // namespace TavoKraSim
