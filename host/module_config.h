// The process-wide default record, and the record an entry point works on.
#ifndef KRA64_HOST_MODULE_CONFIG_H
#define KRA64_HOST_MODULE_CONFIG_H

#include "module_record.h"

// Used by every block that does not start with the magic.
extern ModuleConfig defaultConfig;

// Sets defaultConfig to initialRecord(), at load.
void initDefaultConfig();

// The record an entry point works on: the host's block when it starts with
// the magic, else defaultConfig.
ModuleConfig& effectiveConfig(void* userBlock);

// What configuring does first: a block without the magic receives
// defaultConfig, so that from then on it holds a record of its own.
void initialiseBlock(void* userBlock);

#endif
