// kra64-host's own units: the component syntax, the project file, the
// command line and the texts it writes.
#include "hostsim/component_setup.h"
#include "hostsim/host_options.h"
#include "hostsim/pin_text.h"
#include "hostsim/project_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace {

using namespace hostsim;

TEST(ComponentSetupTest, WritesTheConnectionAsTheDialogWould) {
    struct Case {
        const char* text;
        uint8_t useUsb;
        const char* address;
        bool calibrated;
    };
    const Case cases[] = {
        {"usb", 1, "", false},
        {"net:127.0.0.1", 0, "127.0.0.1", false},
        {"net:", 0, "", false},
        {"net:10.1.2.3:99", 0, "10.1.2.3:99", false},
        {"usb,cal=example.kracal3", 1, "", true},
        {"net:127.0.0.2,cal=/a,b.kracal3", 0, "127.0.0.2", true},
        {"usb,cal=", 1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        UserBlock block;
        ComponentSetup::parse(c.text).applyTo(block);
        ASSERT_TRUE(block.hasRecord());
        const ModuleConfig config = block.record();
        EXPECT_EQ(config.reserved, 1);
        EXPECT_EQ(config.useUsb, c.useUsb);
        EXPECT_STREQ(config.networkAddress, c.address);
        EXPECT_EQ(config.calibrationFile[0] != '\0', c.calibrated);
        if (c.calibrated) {
            EXPECT_EQ(config.calibrationFile[0], '/') << "paths are stored in full";
        }
        EXPECT_EQ(int32_t{config.instanceId}, 0);
        EXPECT_EQ(config.hasError, 0);
    }
    EXPECT_STREQ(ComponentSetup::parse("net:1.2.3.4,cal=/a,b.kracal3").calibrationFile.c_str(), "/a,b.kracal3");
}

TEST(ComponentSetupTest, ReconfiguringKeepsTheRuntimeFieldsAndTheAddressOnUsb) {
    UserBlock block;
    ComponentSetup::parse("net:10.0.0.9,cal=/x.kracal3").applyTo(block);
    ModuleConfig config = block.record();
    config.instanceId = 12345679;
    config.appliedSensitivity[3] = 40;
    block.writeRecord(config);

    ComponentSetup::parse("usb").applyTo(block);
    config = block.record();
    EXPECT_EQ(config.useUsb, 1);
    EXPECT_STREQ(config.networkAddress, "10.0.0.9");
    EXPECT_STREQ(config.calibrationFile, "");
    EXPECT_EQ(int32_t{config.instanceId}, 12345679);
    EXPECT_EQ(int32_t{config.appliedSensitivity[3]}, 40);
}

TEST(ComponentSetupTest, ABlankComponentLeavesTheBlockWithoutRecord) {
    UserBlock block;
    ComponentSetup::parse("blank").applyTo(block);
    EXPECT_FALSE(block.hasRecord());
    EXPECT_EQ(describeConfiguration(block), "default (usb)");
}

TEST(ComponentSetupTest, DescribesTheConfigurationBriefly) {
    UserBlock block;
    ComponentSetup::parse("net:10.0.0.7,cal=/data/files/linear.kracal3").applyTo(block);
    EXPECT_EQ(describeConfiguration(block), "net 10.0.0.7 cal=linear.kracal3");
    EXPECT_EQ(describeConfiguration(block, true), "net 10.0.0.7 cal=/data/files/linear.kracal3");
    ModuleConfig config = block.record();
    setFieldText(config.calibrationFile, "C:\\Cal\\diagonal-2.kracal3");
    block.writeRecord(config);
    EXPECT_EQ(describeConfiguration(block), "net 10.0.0.7 cal=diagonal-2.kracal3");
    ComponentSetup::parse("usb").applyTo(block);
    EXPECT_EQ(describeConfiguration(block), "usb");
}

TEST(ComponentSetupTest, RefusesWhatTheDialogCouldNotStore) {
    for (const std::string& text : std::vector<std::string>{"", "USB", "serial", "net", "usb,", "usb,speed=9", "blank,cal=x", "net:" + std::string(127, '1'),
          "usb,cal=/" + std::string(254, 'p')}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ComponentSetup::parse(text), UsageError);
    }
    EXPECT_NO_THROW(ComponentSetup::parse("net:" + std::string(126, '1')));
    EXPECT_NO_THROW(ComponentSetup::parse("usb,cal=/" + std::string(253, 'p')));
}

TEST(ProjectFileTest, BlocksSurviveARoundTripByteForByte) {
    std::vector<UserBlock> blocks;
    for (int i = 0; i < 3; ++i) {
        std::vector<unsigned char> bytes(1024);
        for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<unsigned char>(k * 7 + i);
        blocks.emplace_back(bytes);
    }
    const std::vector<UserBlock> read = ProjectFile::parse(ProjectFile::format(blocks));
    ASSERT_EQ(read.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(read[i].contents(), blocks[i].contents());

    const std::vector<UserBlock> odd{UserBlock(std::vector<unsigned char>(555, 0xAB))};
    EXPECT_EQ(ProjectFile::parse(ProjectFile::format(odd))[0].contents(), odd[0].contents());
    EXPECT_TRUE(ProjectFile::parse(ProjectFile::format({})).empty());
}

TEST(ProjectFileTest, MalformedFilesAreRefusedWithTheLine) {
    const std::string header = "kra64-host project 1\n";
    const std::string line(64, '0');
    const std::string good = header + "blocks 1 555\nblock 0\n" + [&] {
        std::string data;
        for (int i = 0; i < 17; ++i) data += line + "\n";
        return data + std::string(22, '0') + "\n";
    }();
    ASSERT_EQ(ProjectFile::parse(good + "end\n").size(), 1u);
    ASSERT_EQ(ProjectFile::parse(good + "end\n\n").size(), 1u);

    struct Case {
        std::string text;
        const char* line;
    };
    const Case cases[] = {
        {"", "line 1"},
        {"kra64-host project 2\n", "line 1"},
        {header + "blocks 1\n", "line 2"},
        {header + "blocks 1 554\n", "line 2"},
        {header + "blocks 1 65537\n", "line 2"},
        {header + "blocks 257 1024\n", "line 2"},
        {header + "blocks -1 1024\n", "line 2"},
        {header + "blocks 1 1024\nblock 1\n", "line 3"},
        {header + "blocks 1 1024\nblock 0\n" + line.substr(1) + "\n", "line 4"},
        {header + "blocks 1 1024\nblock 0\n" + "g" + line.substr(1) + "\n", "line 4"},
        {header + "blocks 1 1024\nblock 0\n" + line + "\n", "line 5"},
        {good, "line 22"},
        {good + "end\nmore\n", "line 23"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ProjectFile::parse(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const ProjectFileError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.line, 0), 0u) << error.what();
        }
    }
}

TEST(ProjectFileTest, SavingReplacesTheFileAndLeavesNoTemporary) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kra64-project-test";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "p.kra64proj").string();
    ProjectFile::save(path, {UserBlock()});
    ProjectFile::save(path, {UserBlock(), UserBlock()});
    EXPECT_EQ(ProjectFile::load(path).size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    EXPECT_THROW(ProjectFile::load((folder / "missing.kra64proj").string()), ProjectFileError);
    EXPECT_THROW(ProjectFile::save((folder / "no" / "such.kra64proj").string(), {UserBlock()}), ProjectFileError);
    std::filesystem::remove_all(folder);
}

// A project path that names no regular file, or a file larger than any
// project, is refused at once with what is wrong: a FIFO is not waited on and
// /dev/zero is not read.
TEST(ProjectFileTest, OnlyRegularFilesOfBoundedSizeAreRead) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kra64-project-bounds-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string pipe = (folder / "pipe.kra64proj").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string huge = (folder / "huge.kra64proj").string();
    std::ofstream(huge).close();
    std::filesystem::resize_file(huge, ProjectFile::maxFileBytes + 1);  // sparse: nothing is written

    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {pipe, "cannot read project " + pipe + ": not a regular file"},
        {"/dev/zero", "cannot read project /dev/zero: not a regular file"},
        {folder.string(), "cannot read project " + folder.string() + ": not a regular file"},
        {huge, "cannot read project " + huge + ": larger than " + std::to_string(ProjectFile::maxFileBytes) + " bytes"},
        {(folder / "missing").string(), "cannot read project " + (folder / "missing").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            ProjectFile::load(c.path);
            ADD_FAILURE() << "loaded";
        } catch (const ProjectFileError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
    std::filesystem::remove_all(folder);
}

TEST(HostOptionsTest, InputPinsTakeAnyNumber) {
    const HostOptions options = parseHostOptions(
        {"--component", "usb", "--average", "nan", "--sens", "-3", "--sens", "3=63.9", "--sens=7=1e12"});
    EXPECT_TRUE(std::isnan(options.average));
    EXPECT_EQ(options.sensitivity[0], -3.0);
    EXPECT_EQ(options.sensitivity[3], 63.9);
    EXPECT_EQ(options.sensitivity[7], 1e12);
    EXPECT_EQ(options.rate, 20.0);
    EXPECT_FALSE(options.duration);
    EXPECT_EQ(options.printEvery, 1.0);
}

TEST(HostOptionsTest, RefusesWhatItCannotRun) {
    const std::vector<std::vector<std::string>> cases{
        {"--rate", "0"},        {"--rate", "1001"},   {"--rate", "fast"},      {"--rate", "nan"},
        {"--duration", "-1"},   {"--steps", "1.5x"},  {"--sens", "9=1"},       {"--sens", "3="},
        {"--sens", "=3"},       {"--average", ""},    {"--print-every", "0"},  {"--call-timeout", "0"},
        {"--module"},           {"--module", ""},     {"--help=yes"},          {"--component"},
        {"--unknown"},          {"-x"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments.front() + (arguments.size() > 1 ? " " + arguments[1] : ""));
        EXPECT_THROW(parseHostOptions(arguments), UsageError);
    }
}

TEST(PinTextTest, CsvNumbersReadBackExactly) {
    for (double value : {0.0, -0.0, 1.0, 3.1, 3.7, 0.1 + 0.2, 1e-300, 123456789.123456789, -5.0,
                         std::numeric_limits<double>::max()}) {
        const std::string text = csvNumber(value);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
    EXPECT_EQ(csvNumber(5.0), "5");
    EXPECT_EQ(csvNumber(std::nan("")), "nan");
}

TEST(PinTextTest, TextsAreQuotedAndEscaped) {
    EXPECT_EQ(quotedText("Module inconsistancy"), "\"Module inconsistancy\"");
    EXPECT_EQ(quotedText("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\x0a\\x01\"");
    EXPECT_EQ(csvField("Can't open device."), "Can't open device.");
    EXPECT_EQ(csvField("a, \"b\""), "\"a, \"\"b\"\"\"");
    EXPECT_EQ(pinNumber(5.0, 1), "5.0");
    EXPECT_EQ(pinNumber(-std::numeric_limits<double>::infinity()), "-inf");
}

}  // namespace
