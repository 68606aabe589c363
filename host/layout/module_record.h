// The configuration record the module keeps at the start of the host's
// user-data block, as the host stores it with the project: its layout, its
// magic, the record of a block that was never configured, and its text
// fields read and written within their widths.
#ifndef KRA64_HOST_LAYOUT_MODULE_RECORD_H
#define KRA64_HOST_LAYOUT_MODULE_RECORD_H

#include "layout/pin_layout.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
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
    int32_t appliedSensitivity[pins::sensitivityInputs];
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

// The longest texts the configuration dialog puts into the text fields: its
// address edit field gives 126 characters, the open-file dialog a path of
// 254; each with its NUL.
constexpr std::size_t dialogAddressLength = 126;
constexpr std::size_t dialogCalibrationPathLength = 254;
static_assert(dialogAddressLength < sizeof(ModuleConfig::networkAddress), "");
static_assert(dialogCalibrationPathLength < sizeof(ModuleConfig::calibrationFile), "");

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
