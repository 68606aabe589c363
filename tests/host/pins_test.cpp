// Pin counts and pin names.
#include "host/entry_points.h"
#include "host/module_config.h"

#include "test_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// The input count follows the record: 9 pins (Average plus Sens 0 to Sens 7) unless a valid record
// names a calibration file, which leaves Average alone, 1 pin.
TEST(Pins, InputCount) {
    initDefaultConfig();
    struct Case {
        const char* name;
        hostsim::UserBlock block = placedBlock();
        int expected;
    };
    // A calibration path is set but the magic is replaced, so the whole record is ignored and the
    // count stays 9.
    hostsim::UserBlock wrongMagic = configuredBlock(true, "", "C:\\cal\\a.kracal3");
    wrongMagic.record().magic = 0x12345678;
    hostsim::UserBlock noNul = configuredBlock(false);
    // Neither text field has a NUL. The calibration field still counts as set, so the record with
    // it gives 1 input.
    std::memset(noNul.record().networkAddress, '1', sizeof noNul.record().networkAddress);
    std::memset(noNul.record().calibrationFile, 'c', sizeof noNul.record().calibrationFile);
    const Case cases[] = {
        {"zero block", placedBlock(), 9},
        {"wrong magic, path-like bytes at offset 134", wrongMagic, 9},
        {"valid, no calibration", configuredBlock(true), 9},
        {"valid, with calibration", configuredBlock(true, "", "C:\\cal\\a.kracal3"), 1},
        {"valid, text fields without NUL", noNul, 1},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CNumInputsEx(c.block.data()), c.expected);
    }
    // A null block is read as the default record, which has no calibration, so 9.
    EXPECT_EQ(CNumInputsEx(nullptr), 9);
}

// The output count is 10 with a calibration file and with a null block alike.
TEST(Pins, OutputCountIgnoresTheBlock) {
    hostsim::UserBlock block = configuredBlock(true, "", "x.kracal3");
    EXPECT_EQ(CNumOutputsEx(block.data()), 10);
    EXPECT_EQ(CNumOutputsEx(nullptr), 10);
}

TEST(Pins, Names) {
    struct Case {
        bool input;
        int index;
        const char* expected;  // nullptr: the buffer stays as it was
    };
    // Input names exist for indexes 0 to 8 and output names for 0 to 9. The index just past each
    // range, and 255, write nothing.
    const Case cases[] = {
        {true, 0, "Average"}, {true, 1, "Sens 0"},    {true, 8, "Sens 7"},    {true, 9, nullptr},
        {true, 255, nullptr}, {false, 0, "Sensor 0"}, {false, 7, "Sensor 7"}, {false, 8, "HasError"},
        {false, 9, "$Error"}, {false, 10, nullptr},   {false, 255, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input ? "input " : "output ") + std::to_string(c.index));
        char buffer[16];
        // The buffer is filled with '#' so that an untouched buffer, and any byte written after
        // the name's terminator, can both be seen.
        std::memset(buffer, '#', sizeof buffer);
        if (c.input) {
            GetInputName(static_cast<uint8_t>(c.index), buffer);
        } else {
            GetOutputName(static_cast<uint8_t>(c.index), buffer);
        }
        if (c.expected == nullptr) {
            EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
        } else {
            EXPECT_STREQ(buffer, c.expected);
            // Nothing is written past the name's terminator.
            EXPECT_EQ(buffer[std::strlen(c.expected) + 1], '#');
        }
    }
}
