// The process-wide default record, and the record an entry point works on.
#ifndef KRA64_HOST_MODULE_CONFIG_H
#define KRA64_HOST_MODULE_CONFIG_H

#include "layout/module_record.h"

#include <mutex>

// Used by every block that does not start with the magic.
extern ModuleConfig defaultConfig;

// Guards what the entry points read and write in records: above all
// defaultConfig, which every unconfigured block shares, so that any host
// thread may call any entry point. Held for record accesses only, never
// across a device call, a file read or a wait for a thread. Taken after the
// registry's lock and before a Capture's (the lock order is written at the
// top of host/module_registry.h).
extern std::mutex recordMutex;

// Sets defaultConfig to initialRecord(), at load.
void initDefaultConfig();

// The record an entry point works on: the host's block when it starts with
// the magic, else defaultConfig. Reads the block's magic: hold recordMutex.
ModuleConfig& effectiveConfig(void* userBlock);

// What configuring does first: a block without the magic receives
// defaultConfig, so that from then on it holds a record of its own. Takes
// recordMutex.
void initialiseBlock(void* userBlock);

#endif
