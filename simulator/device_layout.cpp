/*
 * Turns peripheral ids into a kind and index and back, names peripherals and lines, and places
 * each peripheral in the two arrays of a read frame. An id is its kind's base plus its index;
 * findPeripheral searches the kinds table for the range that holds the id, and peripheralId adds
 * the base back through infoOf. frameSlot gives a position within one array only: analog inputs
 * and then sensor inputs fill the float array, while digital ports, counters and then triggers
 * fill the integer array. isFloatSlot tells which array a kind belongs to.
 */
#include "simulator/device_layout.h"

namespace TavoKraSim {

namespace {

// One row of the id table: the first id of a kind and how many peripherals of that kind exist.
struct KindInfo {
    PeripheralKind kind;
    int32_t idBase;
    int32_t count;
};

const KindInfo kinds[] = {
    {PeripheralKind::digitalPort, 0x7E511000, digitalPortCount},
    {PeripheralKind::analogInput, 0x7E511100, analogInputCount},
    {PeripheralKind::counter, 0x7E511500, counterCount},
    {PeripheralKind::trigger, 0x7E511600, triggerCount},
    {PeripheralKind::sensorInput, 0x7E511B00, sensorInputCount},
};

const KindInfo& infoOf(PeripheralKind kind) {
    for (const KindInfo& info : kinds) {
        if (info.kind == kind) {
            return info;
        }
    }
    // A kind missing from the table falls back to the first row, so peripheralId would then give a
    // digital-port id.
    return kinds[0];
}

}  // namespace

std::optional<Peripheral> findPeripheral(int32_t id) {
    for (const KindInfo& info : kinds) {
        // Bases are 0x100 apart; anything past the count is no peripheral.
        if (id >= info.idBase && id < info.idBase + info.count) {
            // With the analog input base 0x7E511100, id 0x7E511103 gives analog input 3.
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
    // With matrixColumns at 8, index 19 gives row 2 and column 3, so the name is "S23".
    case PeripheralKind::sensorInput:
        // Row and column of the 8 x 8 matrix, as printed on the sensor mat.
        return "S" + std::to_string(peripheral.index / matrixColumns) +
               std::to_string(peripheral.index % matrixColumns);
    }
    // Reached only for a kind value outside the listed cases, which gets its bare index.
    return index;
}

std::string ioLineName(int32_t port, int32_t line) {
    return "P" + std::to_string(port) + "." + std::to_string(line);
}

// Slots count from 0 within the kind's own array, so counter 2 sits at digitalPortCount + 2 among
// the integers.
int32_t frameSlot(Peripheral peripheral) {
    switch (peripheral.kind) {
    case PeripheralKind::analogInput:
        return peripheral.index;
    case PeripheralKind::sensorInput:
        return analogInputCount + peripheral.index;
    case PeripheralKind::digitalPort:
        return peripheral.index;
    case PeripheralKind::counter:
        return digitalPortCount + peripheral.index;
    case PeripheralKind::trigger:
        return digitalPortCount + counterCount + peripheral.index;
    }
    // Only a kind value outside the listed cases gets slot 0.
    return 0;
}

bool isFloatSlot(PeripheralKind kind) {
    return kind == PeripheralKind::analogInput || kind == PeripheralKind::sensorInput;
}

}  // namespace TavoKraSim
