#include "host/module_config.h"

#include <cstring>

ModuleConfig defaultConfig;

void initDefaultConfig() {
    defaultConfig = initialRecord();
}

ModuleConfig& effectiveConfig(void* userBlock) {
    if (hasMagic(userBlock)) return *static_cast<ModuleConfig*>(userBlock);
    return defaultConfig;
}

void initialiseBlock(void* userBlock) {
    if (!hasMagic(userBlock)) std::memcpy(userBlock, &defaultConfig, sizeof(ModuleConfig));
}
