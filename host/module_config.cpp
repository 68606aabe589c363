#include "host/module_config.h"

#include <cstring>

ModuleConfig defaultConfig;

void initDefaultConfig() {
    std::memset(&defaultConfig, 0, sizeof defaultConfig);
    defaultConfig.magic = moduleConfigMagic;
    defaultConfig.reserved = 1;
    defaultConfig.useUsb = 1;
}

bool hasMagic(const void* userBlock) {
    if (userBlock == nullptr) return false;
    uint32_t magic;
    std::memcpy(&magic, userBlock, sizeof magic);
    return magic == moduleConfigMagic;
}

ModuleConfig& effectiveConfig(void* userBlock) {
    if (hasMagic(userBlock)) return *static_cast<ModuleConfig*>(userBlock);
    return defaultConfig;
}
