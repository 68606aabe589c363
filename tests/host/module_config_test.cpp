// The record in the host's block and the choice of the effective record.
#include "host/module_config.h"

#include "test_blocks.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ModuleConfig, DefaultRecordIsUsbWithoutAddressOrCalibration) {
    initDefaultConfig();
    // Reads the default record byte by byte. The first four bytes must be exactly these values,
    // the next two are each 1, and every later byte up to the record's size is zero, so no address
    // or calibration text is set.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&defaultConfig);
    EXPECT_EQ(bytes[0], 0xEC);
    EXPECT_EQ(bytes[1], 0x0B);
    EXPECT_EQ(bytes[2], 0x51);
    EXPECT_EQ(bytes[3], 0x7E);
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes[5], 1);
    for (std::size_t i = 6; i < sizeof(ModuleConfig); ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(ModuleConfig, EffectiveRecord) {
    initDefaultConfig();
    hostsim::UserBlock zero = placedBlock();
    // An all-zero block and a null pointer both fall back to the shared default record, compared
    // by address and not by content.
    EXPECT_EQ(&effectiveConfig(zero.data()), &defaultConfig);
    EXPECT_EQ(&effectiveConfig(nullptr), &defaultConfig);

    hostsim::UserBlock valid = configuredBlock(true);
    EXPECT_EQ(&effectiveConfig(valid.data()), &valid.record());

    // One byte off the magic is no record, whatever follows.
    hostsim::UserBlock nearMiss = configuredBlock(false, "10.0.0.1", "/data/a.kracal3");
    // Changes only the last magic byte, from 0x7E to 0x7F. Every other field stays valid, yet the
    // default record is chosen.
    static_cast<unsigned char*>(nearMiss.data())[3] = 0x7F;
    EXPECT_EQ(&effectiveConfig(nearMiss.data()), &defaultConfig);
}

TEST(ModuleConfig, TextFieldsAreReadWithinTheirWidth) {
    hostsim::UserBlock block = configuredBlock(false);
    // Both fields are filled to their full width with no terminator, so fieldText must stop at the
    // field's size (128 and 256 bytes) and not run on past it.
    std::memset(block.record().networkAddress, 'a', sizeof block.record().networkAddress);
    std::memset(block.record().calibrationFile, 'b', sizeof block.record().calibrationFile);
    EXPECT_EQ(fieldText(block.record().networkAddress), std::string(128, 'a'));
    EXPECT_EQ(fieldText(block.record().calibrationFile), std::string(256, 'b'));
}

TEST(ModuleConfig, SetFieldTextCutsAndTerminates) {
    ModuleConfig config{};
    for (int j = 0; j < 8; ++j) config.appliedSensitivity[j] = 7;
    // Writing 300 characters into the 128-byte field keeps 127 of them plus a terminator at index
    // 127. The sensitivities set beforehand show that the cut did not overwrite
    // appliedSensitivity.
    setFieldText(config.errorMessage, std::string(300, 'x'));
    EXPECT_EQ(fieldText(config.errorMessage), std::string(127, 'x'));
    EXPECT_EQ(config.errorMessage[127], '\0');
    for (int j = 0; j < 8; ++j) EXPECT_EQ(int32_t(config.appliedSensitivity[j]), 7);
}
