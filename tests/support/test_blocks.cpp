#include "test_blocks.h"

#include <algorithm>
#include <cstring>

hostsim::UserBlock placedBlock() {
    hostsim::UserBlock block;
    unsigned char* bytes = static_cast<unsigned char*>(block.data());
    std::memset(bytes + sizeof(ModuleConfig), guardByte, block.size() - sizeof(ModuleConfig));
    return block;
}

hostsim::UserBlock configuredBlock(bool useUsb, const std::string& address, const std::string& calibration) {
    hostsim::UserBlock block = placedBlock();
    ModuleConfig record = initialRecord();
    record.useUsb = useUsb ? 1 : 0;
    setFieldText(record.networkAddress, address);
    setFieldText(record.calibrationFile, calibration);
    record.instanceId = 4711;
    record.hasError = 1;
    setFieldText(record.errorMessage, "earlier error");
    for (int j = 0; j < 8; ++j) record.appliedSensitivity[j] = 10 + j;
    block.writeRecord(record);
    return block;
}

bool guardIntact(const hostsim::UserBlock& block) {
    const auto& bytes = block.contents();
    return std::all_of(bytes.begin() + sizeof(ModuleConfig), bytes.end(),
                       [](unsigned char byte) { return byte == guardByte; });
}
