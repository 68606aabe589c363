// The configuration record the module keeps at the start of the host's
// user-data block, and the process-wide default record.
#ifndef KRA64_HOST_MODULE_CONFIG_H
#define KRA64_HOST_MODULE_CONFIG_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#pragma pack(push, 1)
struct ModuleConfig {
    uint32_t magic;
    uint8_t reserved;
    uint8_t useUsb;
    char networkAddress[128];
    char calibrationFile[256];
    int32_t instanceId;
    uint8_t hasError;
    char errorMessage[128];
    int32_t appliedSensitivity[8];
};
#pragma pack(pop)

static_assert(sizeof(ModuleConfig) == 555, "ModuleConfig is persisted byte for byte");
static_assert(offsetof(ModuleConfig, magic) == 0, "");
static_assert(offsetof(ModuleConfig, reserved) == 4, "");
static_assert(offsetof(ModuleConfig, useUsb) == 5, "");
static_assert(offsetof(ModuleConfig, networkAddress) == 6, "");
static_assert(offsetof(ModuleConfig, calibrationFile) == 134, "");
static_assert(offsetof(ModuleConfig, instanceId) == 390, "");
static_assert(offsetof(ModuleConfig, hasError) == 394, "");
static_assert(offsetof(ModuleConfig, errorMessage) == 395, "");
static_assert(offsetof(ModuleConfig, appliedSensitivity) == 523, "");

constexpr uint32_t moduleConfigMagic = 0x7E510BEC;

// The record of a block that was never configured: USB, no address, no
// calibration file.
inline ModuleConfig initialRecord() {
    ModuleConfig record;
    std::memset(&record, 0, sizeof record);
    record.magic = moduleConfigMagic;
    record.reserved = 1;
    record.useUsb = 1;
    return record;
}

inline bool hasMagic(const void* userBlock) {
    if (userBlock == nullptr) return false;
    uint32_t magic;
    std::memcpy(&magic, userBlock, sizeof magic);
    return magic == moduleConfigMagic;
}

// Used by every block that does not start with the magic.
extern ModuleConfig defaultConfig;

// Guards what the entry points read and write in records: above all
// defaultConfig, which every unconfigured block shares, so that any host
// thread may call any entry point. Held for record accesses only, never
// across a device call, a file read or a wait for a thread.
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

// A text field read within its own width: a damaged block without a NUL in
// the field yields the field's bytes, never what follows them.
template <std::size_t N>
std::string fieldText(const char (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length] != '\0') ++length;
    return std::string(field, length);
}

// Copies text into a field, cut to N - 1 characters and NUL-terminated.
template <std::size_t N>
void setFieldText(char (&field)[N], const std::string& text) {
    const std::size_t length = text.size() < N - 1 ? text.size() : N - 1;
    text.copy(field, length);
    field[length] = '\0';
}

#endif
