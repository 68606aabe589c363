/*
 * Keeps the shared default record and the record lock, and picks or seeds a block's record by its
 * magic.
 */
#include "host/module_config.h"

#include <cstring>

ModuleConfig defaultConfig;
std::mutex recordMutex;

void initDefaultConfig() {
    defaultConfig = initialRecord();
}

ModuleConfig& effectiveConfig(void* userBlock) {
    if (hasMagic(userBlock)) return *static_cast<ModuleConfig*>(userBlock);
    return defaultConfig;
}

void initialiseBlock(void* userBlock) {
    std::lock_guard<std::mutex> lock(recordMutex);
    // A block already holding the magic keeps its own record.
    if (!hasMagic(userBlock)) std::memcpy(userBlock, &defaultConfig, sizeof(ModuleConfig));
}
