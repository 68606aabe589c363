// Host blocks for the entry-point tests.
#ifndef KRA64_TESTS_HOST_FIXTURE_H
#define KRA64_TESTS_HOST_FIXTURE_H

#include "host/module_config.h"

#include <cstring>
#include <string>
#include <vector>

// A host's user-data block, larger than the record as hosts keep it.
struct HostBlock {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(1024, 0);

    void* data() { return bytes.data(); }
    ModuleConfig& record() { return *reinterpret_cast<ModuleConfig*>(bytes.data()); }

    static HostBlock zero() { return HostBlock(); }

    static HostBlock configured(bool useUsb, const std::string& address = "", const std::string& calibration = "") {
        HostBlock block;
        ModuleConfig& config = block.record();
        config.magic = moduleConfigMagic;
        config.reserved = 1;
        config.useUsb = useUsb ? 1 : 0;
        setFieldText(config.networkAddress, address);
        setFieldText(config.calibrationFile, calibration);
        return block;
    }
};

#endif
