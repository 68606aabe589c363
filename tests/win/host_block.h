// A host's user-data block: the record followed by guard bytes that the
// module must never touch.
#ifndef KRA64_TESTS_WIN_HOST_BLOCK_H
#define KRA64_TESTS_WIN_HOST_BLOCK_H

#include "host/module_config.h"

#include <cstring>
#include <string>

// Keeps one ModuleConfig and guardSize guard bytes in a single array. A write past the end of the
// record lands in the guard, and guardIntact() reports it.
class HostBlock {
public:
    static constexpr std::size_t guardSize = 64;
    static constexpr unsigned char guardByte = 0xA5;

    HostBlock() {
        // The record starts all zero and every guard byte holds guardByte. The tests then write
        // only through record().
        std::memset(bytes_, 0, sizeof(ModuleConfig));
        std::memset(bytes_ + sizeof(ModuleConfig), guardByte, guardSize);
    }

    // A valid record: USB, no address, no calibration, runtime fields set to
    // recognisable values.
    static HostBlock configured(bool useUsb, const std::string& address, const std::string& calibration) {
        HostBlock block;
        // record() reads the start of the array as a ModuleConfig; the alignas(8) on bytes_ keeps
        // that start 8-byte aligned.
        ModuleConfig& record = block.record();
        record.magic = moduleConfigMagic;
        record.reserved = 1;
        record.useUsb = useUsb ? 1 : 0;
        setFieldText(record.networkAddress, address);
        setFieldText(record.calibrationFile, calibration);
        // The runtime fields get non-zero values so that a test can see whether start overwrites
        // or clears them. For j = 0 to 7, appliedSensitivity runs from 10 to 17.
        record.instanceId = 4711;
        record.hasError = 1;
        setFieldText(record.errorMessage, "earlier error");
        for (int j = 0; j < 8; ++j) record.appliedSensitivity[j] = 10 + j;
        return block;
    }

    void* data() { return bytes_; }
    const void* data() const { return bytes_; }
    ModuleConfig& record() { return *reinterpret_cast<ModuleConfig*>(bytes_); }

    // Scans only the guard, from offset sizeof(ModuleConfig). A single changed byte returns false.
    bool guardIntact() const {
        for (std::size_t i = 0; i < guardSize; ++i) {
            if (bytes_[sizeof(ModuleConfig) + i] != guardByte) return false;
        }
        return true;
    }

private:
    alignas(8) unsigned char bytes_[sizeof(ModuleConfig) + guardSize];
};

#endif
