// Texts the device library writes into our buffers, taken whatever their
// length and whether or not the library terminated them.
#include "device/check_result.h"
#include "device/device.h"

#include "fake_tavokra.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using TavoKra::Device;
using TavoKra::DeviceTypeTavoKra;

namespace {

// A text as the library writes it into a buffer of 1024 bytes, and the text
// the module must make of it: at most 1023 characters, never more than the
// buffer holds.
struct TextCase {
    const char* what;
    std::string written;
    bool terminated;
    char padding;  // fills the rest of the buffer when not terminated
    std::string expected;
};

std::vector<TextCase> textCases() {
    return {
        {"short, terminated", "Tavo KRA64", true, '\0', "Tavo KRA64"},
        {"empty, terminated", "", true, '\0', ""},
        {"1500 characters, cut by the library", std::string(1500, 'a'), true, '\0', std::string(1023, 'a')},
        {"short, NUL padded", "Tavo KRA64", false, '\0', "Tavo KRA64"},
        {"1023 characters, NUL padded", std::string(1023, 'b'), false, '\0', std::string(1023, 'b')},
        {"1024 characters, no terminator", std::string(1024, 'c'), false, '\0', std::string(1023, 'c')},
        {"1500 characters, no terminator", std::string(1500, 'd'), false, '\0', std::string(1023, 'd')},
        {"short, padded with #", "Tavo KRA64", false, '#', "Tavo KRA64" + std::string(1013, '#')},
        {"empty, padded with blanks", "", false, ' ', std::string(1023, ' ')},
        {"1022 characters, padded with #", std::string(1022, 'e'), false, '#', std::string(1022, 'e') + "#"},
    };
}

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.what;
}

class LibraryTexts : public ::testing::TestWithParam<TextCase> {
protected:
    void SetUp() override {
        fake::reset();
        if (!GetParam().terminated) fake::setUnterminatedTexts(GetParam().padding);
    }
};

TEST_P(LibraryTexts, EnumeratedIdentifierAndDescription) {
    const TextCase& c = GetParam();
    fake::setDevices({{c.written, 0x7E5135A0, c.written}});
    const std::vector<Device> devices = Device::enumerate(DeviceTypeTavoKra);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].identifier, c.expected);
    EXPECT_EQ(devices[0].description, c.expected);
}

TEST_P(LibraryTexts, NetworkDescription) {
    const TextCase& c = GetParam();
    fake::setNetworkDescription(c.written);
    Device device = Device::network("10.0.0.5", 10001, DeviceTypeTavoKra);
    device.open();
    EXPECT_EQ(device.description, c.expected);
    device.close();
}

TEST_P(LibraryTexts, PeripheralAndIoLineNames) {
    const TextCase& c = GetParam();
    fake::setAllNames(c.written);
    Device device("KRA64-0001", DeviceTypeTavoKra, "");
    device.open();
    ASSERT_EQ(device.sensorInputs.size(), 64u);
    EXPECT_EQ(device.analogInputs.at(3).name, c.expected);
    EXPECT_EQ(device.sensorInputs.at(63).name, c.expected);
    EXPECT_EQ(device.counters.at(0).name, c.expected);
    EXPECT_EQ(device.triggers.at(0).name, c.expected);
    EXPECT_EQ(device.digitalPorts.at(1).name, c.expected);
    ASSERT_EQ(device.digitalPorts.at(1).ioNames.size(), 4u);
    EXPECT_EQ(device.digitalPorts.at(1).ioNames.at(3), c.expected);
    device.close();
}

INSTANTIATE_TEST_SUITE_P(Device, LibraryTexts, ::testing::ValuesIn(textCases()),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

// The error text goes into a buffer of TavoKraGetErrorLength + 1 bytes; a
// library that fills the last byte with padding instead of the terminator
// still gives exactly the text it announced.
TEST(LibraryErrorTexts, TakeTheAnnouncedLengthWhateverFillsTheLastByte) {
    const std::string texts[] = {
        "", "x", "Port locked.", std::string(1023, 'f'), std::string(1024, 'g'), std::string(3000, 'h')};
    for (const char padding : {'\0', '#'}) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::to_string(text.size()) + " characters, padding " + std::to_string(int(padding)));
            fake::reset();
            fake::setUnterminatedTexts(padding);
            fake::setErrorText(9, text);
            try {
                TavoKra::checkResult(9);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), text);
            }
        }
    }
}

}  // namespace
