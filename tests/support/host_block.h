// A host's user-data block as the tests hand it to the entry points: the
// record, then guard bytes up to the block's size that the module must never
// touch.
#ifndef KRA64_TESTS_SUPPORT_HOST_BLOCK_H
#define KRA64_TESTS_SUPPORT_HOST_BLOCK_H

#include "host/module_config.h"

#include <cstddef>
#include <string>
#include <vector>

class HostBlock {
public:
    static constexpr std::size_t size = 1024;
    static constexpr unsigned char guardByte = 0xA5;

    // A component that was placed and never configured.
    HostBlock() : bytes(size, 0) {
        for (std::size_t i = sizeof(ModuleConfig); i < size; ++i) bytes[i] = guardByte;
    }
    static HostBlock zero() { return HostBlock(); }

    // A configured record as a saved project holds it: the runtime fields
    // carry recognisable values from an earlier run.
    static HostBlock configured(bool useUsb, const std::string& address = "", const std::string& calibration = "") {
        HostBlock block;
        ModuleConfig record = initialRecord();
        record.useUsb = useUsb ? 1 : 0;
        setFieldText(record.networkAddress, address);
        setFieldText(record.calibrationFile, calibration);
        record.instanceId = 4711;
        record.hasError = 1;
        setFieldText(record.errorMessage, "earlier error");
        for (int j = 0; j < 8; ++j) record.appliedSensitivity[j] = 10 + j;
        block.record() = record;
        return block;
    }

    void* data() { return bytes.data(); }
    const void* data() const { return bytes.data(); }
    ModuleConfig& record() { return *reinterpret_cast<ModuleConfig*>(bytes.data()); }

    bool guardIntact() const {
        for (std::size_t i = sizeof(ModuleConfig); i < size; ++i) {
            if (bytes[i] != guardByte) return false;
        }
        return true;
    }

    std::vector<unsigned char> bytes;
};

#endif
