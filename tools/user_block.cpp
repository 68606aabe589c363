#include "tools/user_block.h"

#include <cstring>
#include <stdexcept>
#include <utility>

UserBlock::UserBlock(std::size_t size) : bytes(size, 0) {
    if (size < sizeof(ModuleConfig)) throw std::invalid_argument("a user block holds at least the module's record");
}

UserBlock::UserBlock(std::vector<unsigned char> contents) : bytes(std::move(contents)) {
    if (bytes.size() < sizeof(ModuleConfig)) throw std::invalid_argument("a user block holds at least the module's record");
}

bool UserBlock::hasRecord() const {
    uint32_t magic;
    std::memcpy(&magic, bytes.data(), sizeof magic);
    return magic == moduleConfigMagic;
}

ModuleConfig UserBlock::record() const {
    ModuleConfig config;
    std::memcpy(&config, bytes.data(), sizeof config);
    return config;
}

void UserBlock::writeRecord(const ModuleConfig& config) {
    std::memcpy(bytes.data(), &config, sizeof config);
}

void UserBlock::initialiseRecord() {
    if (!hasRecord()) writeRecord(defaultRecord());
}

ModuleConfig defaultRecord() {
    ModuleConfig config;
    std::memset(&config, 0, sizeof config);
    config.magic = moduleConfigMagic;
    config.reserved = 1;
    config.useUsb = 1;
    return config;
}
