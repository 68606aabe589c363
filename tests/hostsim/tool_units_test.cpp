// kra64-host's own units: the component syntax, the project file, the
// command line and the texts it writes.
#include "hostsim/component_setup.h"
#include "hostsim/host_options.h"
#include "hostsim/pin_text.h"
#include "hostsim/project_file.h"
#include "hostsim/run_plot.h"
#include "hostsim/terminal_table.h"
#include "terminal/terminal.h"

#include "child_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

namespace {

using namespace hostsim;
using terminal::TerminalSize;

// Each text is parsed and written into a fresh block; "net:" with nothing after it is accepted
// with an empty address, a port stays part of the address, and an empty "cal=" means no
// calibration file.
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
    // SCOPED_TRACE adds the component text to each failure reported within this iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        UserBlock block;
        ComponentSetup::parse(c.text).applyTo(block);
        ASSERT_TRUE(block.hasRecord());
        const ModuleConfig config = block.record();
        // Every case expects reserved at 1 once applyTo has written the record.
        EXPECT_EQ(config.reserved, 1);
        EXPECT_EQ(config.useUsb, c.useUsb);
        EXPECT_STREQ(config.networkAddress, c.address);
        EXPECT_EQ(config.calibrationFile[0] != '\0', c.calibrated);
        if (c.calibrated) {
            // "example.kracal3" is given relative, so this holds only if the path is made absolute
            // before it is stored.
            EXPECT_EQ(config.calibrationFile[0], '/') << "paths are stored in full";
        }
        // int32_t{...} gives EXPECT_EQ, which takes its arguments by reference, a copy of the
        // field instead of the field itself.
        EXPECT_EQ(int32_t{config.instanceId}, 0);
        EXPECT_EQ(config.hasError, 0);
    }
    // Everything after ",cal=" is the path, so a comma inside it does not start another option.
    EXPECT_STREQ(ComponentSetup::parse("net:1.2.3.4,cal=/a,b.kracal3").calibrationFile.c_str(), "/a,b.kracal3");
}

// Switching an existing block from net to usb rewrites only the connection settings: the old
// address stays in its field, the calibration file is cleared because "usb" names none, and
// instanceId and appliedSensitivity, written in between, keep their values.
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

// "blank" writes nothing, so the block has no record and describeConfiguration gives its default
// text.
TEST(ComponentSetupTest, ABlankComponentLeavesTheBlockWithoutRecord) {
    UserBlock block;
    ComponentSetup::parse("blank").applyTo(block);
    EXPECT_FALSE(block.hasRecord());
    EXPECT_EQ(describeConfiguration(block), "default (usb)");
}

// The brief form shows only the calibration file's name, cut after the last slash or backslash;
// passing true shows the full path. Reapplying "usb" drops the calibration file from the
// description.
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

// Each text is refused with UsageError: a wrong case or unknown kind, "net" without its colon, a
// trailing comma, an unknown key, a calibration file on a blank component, and fields too long.
TEST(ComponentSetupTest, RefusesWhatTheDialogCouldNotStore) {
    for (const std::string& text :
         std::vector<std::string>{"", "USB", "serial", "net", "usb,", "usb,speed=9", "blank,cal=x",
                                  "net:" + std::string(127, '1'), "usb,cal=/" + std::string(254, 'p')}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ComponentSetup::parse(text), UsageError);
    }
    // The longest values accepted: 126 characters of address, and a path of 254 ('/' plus 253);
    // one more character in either is refused above.
    EXPECT_NO_THROW(ComponentSetup::parse("net:" + std::string(126, '1')));
    EXPECT_NO_THROW(ComponentSetup::parse("usb,cal=/" + std::string(253, 'p')));
}

// Blocks of 1024 bytes whose contents differ per block (k * 7 + i, cut to a byte) must come back
// identical, as must a block of 555 bytes and an empty list.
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
    // A blank line after "end" is still accepted.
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
            // The message must begin with the expected "line N" text.
            EXPECT_EQ(std::string(error.what()).rfind(c.line, 0), 0u) << error.what();
        }
    }
}

// Saving twice to one path leaves the second list of blocks, and no file named as the path plus
// ".tmp" remains. Loading a missing file and saving into a folder that does not exist both throw
// ProjectFileError.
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
    // The process id in the folder's name keeps concurrent runs of this test from sharing files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kra64-project-bounds-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string pipe = (folder / "pipe.kra64proj").string();
    // Opening a FIFO for reading waits for a writer, so load has to refuse it before opening it,
    // or this test hangs.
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
    // The messages are compared whole; for a missing file the message is only "cannot read project
    // " and the path.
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

// A bare "--sens" value sets all eight sensitivities and "I=V" only index I, in the "--sens V" or
// "--sens=V" form alike. Nothing bounds these values, so nan, negatives and 1e12 pass; the other
// fields keep their defaults: rate 20, no duration, printing every 1.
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

// Options act in order: "--sens 20" overwrites the 40 given to index 3 before it, "5=7" then
// changes index 5, and the later "--rate 5" replaces 50.
TEST(HostOptionsTest, ComponentsAndSensitivitiesApplyInTheOrderGiven) {
    const HostOptions options =
        parseHostOptions({"--sens", "3=40", "--component", "net:b", "--sens", "20", "--component=usb", "--sens", "5=7",
                          "-q", "--rate=50", "--rate", "5"});
    EXPECT_EQ(options.sensitivity[3], 20.0);
    EXPECT_EQ(options.sensitivity[5], 7.0);
    ASSERT_EQ(options.components.size(), 2u);
    EXPECT_EQ(options.components[0].address, "b");
    EXPECT_TRUE(options.quiet);
    EXPECT_EQ(options.rate, 5.0);
}

// Each message is compared whole, so changing its wording breaks this test.
TEST(HostOptionsTest, UsageErrorsNameTheCause) {
    const struct {
        std::vector<std::string> arguments;
        const char* text;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--steps"}, "--steps needs a value"},
        {{"--quiet=yes"}, "--quiet takes no value"},
        {{"usb"}, "unexpected argument usb"},
        {{"--module="}, "--module needs a value"},
        {{"--csv", ""}, "--csv needs a path"},
        {{"--rate", "0"}, "--rate 0: expected a number from 0.1 to 1000"},
    };
    for (const auto& c : cases) {
        try {
            parseHostOptions(c.arguments);
            ADD_FAILURE() << c.text;
        } catch (const UsageError& error) {
            EXPECT_STREQ(error.what(), c.text);
        }
    }
}

// Rates outside 0.1 to 1000 or not numbers (nan included), a negative duration, a step count with
// trailing text, a sensitivity index above 7, a missing side of "=", an empty number, zero
// intervals and values on flags that take none are all refused.
TEST(HostOptionsTest, RefusesWhatItCannotRun) {
    const std::vector<std::vector<std::string>> cases{
        {"--rate", "0"},   {"--rate", "1001"},     {"--rate", "fast"},
        {"--rate", "nan"}, {"--duration", "-1"},   {"--steps", "1.5x"},
        {"--sens", "9=1"}, {"--sens", "3="},       {"--sens", "=3"},
        {"--average", ""}, {"--print-every", "0"}, {"--call-timeout", "0"},
        {"--module"},      {"--module", ""},       {"--help=yes"},
        {"--component"},   {"--unknown"},          {"-x"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments.front() + (arguments.size() > 1 ? " " + arguments[1] : ""));
        EXPECT_THROW(parseHostOptions(arguments), UsageError);
    }
}

// strtod must give back exactly the printed double, even for 0.1 + 0.2, 1e-300 and the largest
// double. -0.0 compares equal to 0.0 here, so its sign is not checked. Whole numbers print without
// a decimal point.
TEST(PinTextTest, CsvNumbersReadBackExactly) {
    for (double value :
         {0.0, -0.0, 1.0, 3.1, 3.7, 0.1 + 0.2, 1e-300, 123456789.123456789, -5.0, std::numeric_limits<double>::max()}) {
        const std::string text = csvNumber(value);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
    EXPECT_EQ(csvNumber(5.0), "5");
    EXPECT_EQ(csvNumber(std::nan("")), "nan");
}

TEST(PinTextTest, TextsAreQuotedAndEscaped) {
    EXPECT_EQ(quotedText("Module inconsistancy"), "\"Module inconsistancy\"");
    // A quote and a backslash get a backslash before them; a newline and other control characters
    // become \x with two lowercase hex digits.
    EXPECT_EQ(quotedText("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\x0a\\x01\"");
    EXPECT_EQ(csvField("Can't open device."), "Can't open device.");
    // A CSV field is quoted only when it needs it, here for the comma and quotes, with each quote
    // doubled; an apostrophe alone needs nothing.
    EXPECT_EQ(csvField("a, \"b\""), "\"a, \"\"b\"\"\"");
    // The second argument is the count of decimals; without it two are shown, as the "0.00" below
    // shows.
    EXPECT_EQ(pinNumber(5.0, 1), "5.0");
    EXPECT_EQ(pinNumber(-std::numeric_limits<double>::infinity()), "-inf");
    // A value that shows as zero shows without a sign.
    EXPECT_EQ(pinNumber(-0.0, 1), "0.0");
    // -0.04 rounds to zero at one decimal and shows unsigned, while -0.06 rounds to -0.1 and keeps
    // its sign.
    EXPECT_EQ(pinNumber(-0.04, 1), "0.0");
    EXPECT_EQ(pinNumber(-0.0), "0.00");
    EXPECT_EQ(pinNumber(-0.06, 1), "-0.1");
}

// A module of nine inputs and ten outputs whose steps the test writes
// itself into the components' pins.
uint8_t KRA64_CALL nineInputs(void*) {
    return 9;
}
uint8_t KRA64_CALL tenOutputs(void*) {
    return 10;
}
void KRA64_CALL inputName(uint8_t index, char* name) {
    // Index 0 gives "Average" and leaves the extra argument unused; the others give "Sens" and
    // index - 1, so index 1 is "Sens 0". The name buffer is taken to hold 16 bytes.
    std::snprintf(name, 16, index == 0 ? "Average" : "Sens %d", index - 1);
}
void KRA64_CALL outputName(uint8_t index, char* name) {
    // Outputs 0 to 7 are "Sensor N", 8 is "HasError" and 9 "$Error"; the formats without %d leave
    // the index unused.
    std::snprintf(name, 16, index < 8 ? "Sensor %d" : index == 8 ? "HasError" : "$Error", index);
}

// Only the four entry points for pin counts and names are set; these tests write values into the
// components' pins themselves and never step the module.
EntryPoints pinsOnlyModule() {
    EntryPoints entries;
    entries.NumInputsEx = nineInputs;
    entries.NumOutputsEx = tenOutputs;
    entries.GetInputName = inputName;
    entries.GetOutputName = outputName;
    return entries;
}

// Component i uses address 10.0.0.(i+1) and a calibration path that is not there; output j is base
// * (j - 3), so base 1234.5 gives -3703.5 to 4938.0, and HasError is 5.0 on odd-numbered
// components only.
std::vector<Component> componentsWithValues(const EntryPoints& module, std::size_t count, double base) {
    std::vector<Component> components;
    for (std::size_t i = 0; i < count; ++i) {
        UserBlock block;
        ComponentSetup::parse("net:10.0.0." + std::to_string(i + 1) + ",cal=/data/a-long-calibration-file-name.kracal3")
            .applyTo(block);
        components.emplace_back(module, block);
        for (int j = 0; j < 8; ++j) components.back().outputValues()[static_cast<std::size_t>(j)] = base * (j - 3);
        components.back().outputValues()[8] = i % 2 == 1 ? 5.0 : 0.0;
    }
    return components;
}

// Counts the characters a terminal would show: each part from ESC to the next 'm' is taken as an
// SGR sequence and skipped. Bytes are counted, so each byte of a non-ASCII character counts as
// one.
std::size_t visibleWidth(const std::string& line) {
    std::size_t width = 0;
    for (std::size_t k = 0; k < line.size(); ++k) {
        if (line[k] == '\x1b') {
            k = line.find('m', k);
            continue;
        }
        ++width;
    }
    return width;
}

// Every count of components on every size, even 1 x 1 and 300 x 100, with and without colour, must
// give at least one line, no more lines than rows, no newline inside a line and, without colour,
// no escape sequence.
TEST(TerminalTableTest, EveryDrawingFitsItsTerminal) {
    const EntryPoints module = pinsOnlyModule();
    for (bool colour : {false, true}) {
        const TerminalTable table(stdout, "kra64-host", colour);
        for (std::size_t count : {1, 2, 3, 5, 40}) {
            const std::vector<Component> components = componentsWithValues(module, count, 1234.5);
            for (TerminalSize size : {TerminalSize{80, 24}, TerminalSize{160, 40}, TerminalSize{40, 10},
                                      TerminalSize{20, 5}, TerminalSize{1, 1}, TerminalSize{300, 100}}) {
                SCOPED_TRACE(std::to_string(count) + " components on " + std::to_string(size.columns) + " x " +
                             std::to_string(size.rows));
                RunStatus status;
                // Large step and time values widen the heading.
                status.steps = 123456;
                status.seconds = 6172.8;
                status.rate = 20;
                const std::vector<std::string> lines = table.render(status, components, size);
                EXPECT_LE(lines.size(), static_cast<std::size_t>(size.rows));
                ASSERT_FALSE(lines.empty());
                for (const std::string& line : lines) {
                    // One column less than the terminal, but never below 1, so a 1-column terminal
                    // may still hold one character per line.
                    EXPECT_LE(visibleWidth(line), static_cast<std::size_t>(std::max(1, size.columns - 1))) << line;
                    EXPECT_EQ(line.find('\n'), std::string::npos);
                    if (!colour) {
                        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
                    }
                }
            }
        }
    }
}

// At each width, lines starting with '[' are the component rows: there must be three, only [1]
// ends in " E", and the extreme values appear uncut.
TEST(TerminalTableTest, ACompactRowKeepsItsErrorFlagOnAnEightyColumnTerminal) {
    const EntryPoints module = pinsOnlyModule();
    const TerminalTable table(stdout, "kra64-host", false);
    // Values of seven characters fill their columns; component [1] has
    // "HasError" set.
    const std::vector<Component> components = componentsWithValues(module, 3, 1234.5);
    for (int columns : {80, 100, 200}) {
        const std::vector<std::string> lines = table.render(RunStatus{}, components, TerminalSize{columns, 8});
        int rows = 0;
        for (const std::string& line : lines) {
            if (line.rfind("[", 0) != 0) continue;
            ++rows;
            const bool flagged = line.size() >= 2 && line.compare(line.size() - 2, 2, " E") == 0;
            EXPECT_EQ(flagged, line.rfind("[1]", 0) == 0) << columns << " columns: " << line;
            EXPECT_NE(line.find("-3703.5"), std::string::npos) << line;
            EXPECT_NE(line.find("4938.0"), std::string::npos) << line;
        }
        EXPECT_EQ(rows, 3) << columns << " columns";
    }
}

TEST(TerminalTableTest, BarsAreScaledToTheLargestValueSoFar) {
    const EntryPoints module = pinsOnlyModule();
    // With base 10 the outputs are -30 to 40 when update() runs; halving them gives -15 to 20, and
    // Sensor 7's 20.00 is drawn against the full scale of 40.00 kept from before.
    std::vector<Component> components = componentsWithValues(module, 1, 10.0);
    // update() records the scale; its drawing goes to a file nobody reads.
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    TerminalTable quiet(sink, "kra64-host", false);
    RunStatus status;
    quiet.update(status, components);
    for (double& value : components[0].outputValues()) value /= 2;
    const std::vector<std::string> lines = quiet.render(status, components, TerminalSize{80, 40});
    std::string screen;
    for (const std::string& line : lines) screen += line + "\n";
    // Values -15..20 at first, now -7.5..10: Sensor 7's bar is half full.
    EXPECT_NE(screen.find("full scale 40.00"), std::string::npos) << screen;
    // Half of a 51-character bar is 25.5, drawn as 26 '#' and 25 spaces.
    EXPECT_NE(screen.find("Sensor 7       20.00  |" + std::string(26, '#') + std::string(25, ' ') + "|"),
              std::string::npos)
        << screen;
    // finish() still writes into the sink, which is closed only after it.
    quiet.finish(status, components);
    std::fclose(sink);
}

// For each setup and every width from 20 to 200 columns, a 5-row and a 24-row drawing are checked
// word by word: an address starting with "10.0" is never cut, and a word of digits alone must be
// 99, 88 or a single digit, so a shortened heading never leaves part of a number behind.
TEST(TerminalTableTest, AHeadingShortensItsWordsButNeverANumber) {
    const EntryPoints module = pinsOnlyModule();
    const TerminalTable table(stdout, "kra64-host", false);
    for (const char* setup :
         {"usb", "net:127.0.0.1", "net:10.0.0.123,cal=/data/a-long-calibration-file-name.kracal3"}) {
        UserBlock block;
        ComponentSetup::parse(setup).applyTo(block);
        std::vector<Component> components;
        components.emplace_back(module, block);
        // Numbers whose first digits are no other number on the screen.
        components[0].setAverage(99);
        for (int j = 0; j < 8; ++j) components[0].setSensitivity(j, 88);
        for (int columns = 20; columns <= 200; ++columns) {
            SCOPED_TRACE(std::string(setup) + " on " + std::to_string(columns) + " columns");
            // 5 rows: the compact layout, one line per component.
            std::vector<std::string> lines = table.render(RunStatus{}, components, TerminalSize{columns, 5});
            const std::vector<std::string> tall = table.render(RunStatus{}, components, TerminalSize{columns, 24});
            lines.insert(lines.end(), tall.begin(), tall.end());
            for (const std::string& line : lines) {
                std::istringstream words(line);
                for (std::string word; words >> word;) {
                    if (word.rfind("10.0", 0) == 0) {
                        EXPECT_EQ(word, "10.0.0.123") << line;
                    }
                    if (word.find_first_not_of("0123456789") != std::string::npos) continue;
                    EXPECT_TRUE(word == "99" || word == "88" || word.size() == 1) << line;
                }
                // On a line the sensitivities appear all eight or not at all, or gathered as "Sens
                // all 88" since they are equal.
                const int sensitivities = countOf(line, " 88");
                EXPECT_TRUE(sensitivities == 0 || sensitivities == 8 || line.find("Sens all 88") != std::string::npos)
                    << line;
            }
            // An 80 x 24 terminal shows every input.
            if (columns == 80 && std::string(setup) == "usb") {
                // tall.at(3) is the fourth line of the 24-row drawing, the one expected to hold
                // the inputs: all eight sensitivities and the average.
                EXPECT_EQ(countOf(tall.at(3), " 88"), 8) << tall.at(3);
                EXPECT_NE(tall.at(3).find(" 99"), std::string::npos) << tall.at(3);
            }
        }
    }
}

TEST(TerminalTableTest, TheLastValuesNeverShowANegativeZero) {
    const EntryPoints module = pinsOnlyModule();
    std::vector<Component> components = componentsWithValues(module, 1, 0.0);
    // Even outputs are -0.0 and odd ones -0.01, which rounds to zero at one decimal; both must
    // print as "0.0".
    for (int j = 0; j < 8; ++j) components[0].outputValues()[static_cast<std::size_t>(j)] = j % 2 == 0 ? -0.0 : -0.01;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        // The inner scope ends the table before the file is rewound and read back.
        TerminalTable table(out, "kra64-host", false);
        table.finish(RunStatus{}, components);
    }
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    EXPECT_EQ(countOf(text, "    0.0"), 8) << text;
    EXPECT_EQ(text.find("-0.0"), std::string::npos) << text;
}

// The numbers in an attribute of every element of the class, in order:
// ("polyline", "points") gives x, y, x, y, ...
std::vector<double> numbersOf(const std::string& svg, const std::string& element, const std::string& attribute) {
    // Finds each "<element " tag, takes the attribute only if it starts before that tag's '>', and
    // reads its value as numbers with commas treated as spaces; the + 3 skips the leading space,
    // '=' and the opening quote.
    std::vector<double> numbers;
    for (std::size_t at = svg.find("<" + element + " "); at != std::string::npos;
         at = svg.find("<" + element + " ", at + 1)) {
        const std::size_t start = svg.find(" " + attribute + "=\"", at);
        if (start == std::string::npos || start > svg.find('>', at)) continue;
        std::string value = svg.substr(start + attribute.size() + 3);
        value = value.substr(0, value.find('"'));
        for (char& c : value) {
            if (c == ',') c = ' ';
        }
        std::istringstream in(value);
        for (double v; in >> v;) numbers.push_back(v);
    }
    return numbers;
}

// The elements of one class, as lines of the document.
std::vector<std::string> elementsOfClass(const std::string& svg, const std::string& name) {
    // Relies on each element being on a line of its own; the closing quote makes the class match
    // exactly, so "sensor-1" does not find "sensor-10".
    std::vector<std::string> found;
    std::istringstream in(svg);
    for (std::string line; std::getline(in, line);) {
        if (line.find("class=\"" + name + "\"") != std::string::npos) found.push_back(line);
    }
    return found;
}

// The text between the element's first '>' and its first "</"; used only on one-line elements with
// text.
std::string textOf(const std::string& element) {
    const std::size_t start = element.find('>') + 1;
    return element.substr(start, element.find("</") - start);
}

// A run of 10 s at 20 steps/s in which every sensor output rises.
std::string risingRun(const std::vector<double>& (*values)(), std::vector<Component>& components) {
    // Step k, from 0, lies at k / 20 seconds with steps counted from 1; output j takes the series
    // value plus j, so Sensor 7 stays 7 above Sensor 0. After the last update the run is finished
    // at 10 s and drawn.
    RunPlot plot;
    RunStatus status;
    status.rate = 20;
    const std::vector<double>& series = values();
    for (std::size_t step = 0; step < series.size(); ++step) {
        status.steps = step + 1;
        status.seconds = static_cast<double>(step) / 20.0;
        for (int j = 0; j < 8; ++j) components[0].outputValues()[static_cast<std::size_t>(j)] = series[step] + j;
        plot.update(status, components);
    }
    status.seconds = 10.0;
    plot.finish(status, components);
    return plot.svg(components);
}

const std::vector<double>& risingSeries() {
    // -0.1, then 0 to 99 in steps of 0.5: 200 steps.
    static const std::vector<double> series = [] {
        std::vector<double> values{-0.1};
        for (int step = 0; step < 199; ++step) values.push_back(step / 2.0);
        return values;
    }();
    return series;
}

TEST(RunPlotTest, ARisingSeriesRisesAndTheTicksSitAtTheirValues) {
    const EntryPoints module = pinsOnlyModule();
    std::vector<Component> components = componentsWithValues(module, 1, 0.0);
    const std::string svg = risingRun(risingSeries, components);

    // The line of Sensor 0 rises: its y falls in SVG coordinates.
    const std::vector<std::string> line = elementsOfClass(svg, "sensor-0");
    ASSERT_EQ(line.size(), 1u) << svg;
    const std::vector<double> points = numbersOf(line[0], "polyline", "points");
    // An x and a y for each of the 200 steps.
    ASSERT_EQ(points.size(), 2 * risingSeries().size());
    // From the second point on, x grows and y shrinks at every step, the step from -0.1 to 0
    // included.
    for (std::size_t k = 2; k < points.size(); k += 2) {
        EXPECT_GT(points[k], points[k - 2]);
        EXPECT_LT(points[k + 1], points[k - 1]) << "step " << k / 2;
    }

    // Each value tick's label sits at its value: where the line passes
    // through that value, and higher values higher up.
    const std::vector<std::string> ticks = elementsOfClass(svg, "y-tick");
    ASSERT_GE(ticks.size(), 3u) << svg;
    double previousY = std::numeric_limits<double>::infinity();
    double previousValue = -std::numeric_limits<double>::infinity();
    int matched = 0;
    for (const std::string& tick : ticks) {
        const double value = std::stod(textOf(tick));
        // The test takes a tick's value as lying 4 units above its label's y.
        const double labelY = numbersOf(tick, "text", "y").at(0) - 4;
        EXPECT_GT(value, previousValue);
        EXPECT_LT(labelY, previousY) << tick;
        previousValue = value;
        previousY = labelY;
        // Only ticks whose value the series hits exactly are compared, such as a tick at 10
        // against step 21, where the series is 10.0.
        for (std::size_t step = 0; step < risingSeries().size(); ++step) {
            if (risingSeries()[step] != value) continue;
            // The line's coordinates have one decimal.
            EXPECT_NEAR(points[2 * step + 1], labelY, 0.06) << tick;
            ++matched;
        }
    }
    // At least two ticks must have been compared, so the check cannot pass on ticks the series
    // never reaches.
    EXPECT_GE(matched, 2) << svg;

    // The axis fits the values: from -0.1 to 106, not from -20.
    EXPECT_GE(std::stod(textOf(ticks.front())), -10.0) << ticks.front();
    EXPECT_LE(std::stod(textOf(ticks.back())), 110.0) << ticks.back();
}

TEST(RunPlotTest, TheAxesSayWhatRanAndEndWithTheRun) {
    const EntryPoints module = pinsOnlyModule();
    std::vector<Component> components = componentsWithValues(module, 1, 0.0);
    const std::string svg = risingRun(risingSeries, components);
    const std::vector<std::string> timeTicks = elementsOfClass(svg, "x-tick");
    ASSERT_FALSE(timeTicks.empty());
    // The time axis runs from 0 to the 10 s given to finish(), not to the last step's 9.95 s.
    EXPECT_EQ(textOf(timeTicks.front()), "0");
    EXPECT_EQ(textOf(timeTicks.back()), "10") << svg;
    const std::vector<std::string> run = elementsOfClass(svg, "run");
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(textOf(run[0]), "kra64-host: 10.00 s, 200 steps at 20 steps/s, Average 8");
    const std::vector<std::string> unit = elementsOfClass(svg, "y-unit");
    ASSERT_EQ(unit.size(), 1u);
    // The components here name a calibration file that is not there.
    EXPECT_EQ(textOf(unit[0]), "output (calibrated, unit unknown)");

    // Eight sensors, eight colours.
    std::set<std::string> colours;
    for (int j = 0; j < 8; ++j) {
        const std::string element = elementsOfClass(svg, "sensor-" + std::to_string(j)).at(0);
        // The + 8 skips `stroke="`, leaving the colour up to the next quote.
        const std::size_t at = element.find("stroke=\"") + 8;
        colours.insert(element.substr(at, element.find('"', at) - at));
    }
    EXPECT_EQ(colours.size(), 8u);
}

// A setup without calibration file, and a blank one without record, both label raw readings; the
// example linear.kracal3 file gives its unit, N.
TEST(RunPlotTest, TheValueAxisNamesTheUnit) {
    const EntryPoints module = pinsOnlyModule();
    const struct {
        std::string setup;
        const char* label;
    } cases[] = {
        {"usb", "output (raw reading x 100)"},
        {"net:10.0.0.1,cal=" + std::string(KRA64_CALIBRATION_EXAMPLES) + "/linear.kracal3", "output (N)"},
        {"blank", "output (raw reading x 100)"},
    };
    for (const auto& c : cases) {
        UserBlock block;
        ComponentSetup::parse(c.setup).applyTo(block);
        std::vector<Component> components;
        components.emplace_back(module, block);
        RunPlot plot;
        RunStatus status;
        // A single step is enough here; only the unit label is checked.
        status.steps = 1;
        plot.update(status, components);
        plot.finish(status, components);
        const std::vector<std::string> unit = elementsOfClass(plot.svg(components), "y-unit");
        ASSERT_EQ(unit.size(), 1u);
        EXPECT_EQ(textOf(unit[0]), c.label) << c.setup;
    }
}

TEST(RunPlotTest, ALongRunStaysBoundedAndErrorPeriodsAreCounted) {
    const EntryPoints module = pinsOnlyModule();
    std::vector<Component> components = componentsWithValues(module, 2, 1.0);
    RunPlot plot;
    RunStatus status;
    status.rate = 1000;
    // 17 steps more than three times the samples kept, at 1000 steps/s.
    const int steps = 3 * static_cast<int>(RunPlot::maxSamples) + 17;
    for (int step = 1; step <= steps; ++step) {
        status.steps = static_cast<uint64_t>(step);
        status.seconds = step / 1000.0;
        // Component 1's HasError is set for 5 of every 10 steps, so a new error period starts
        // every tenth step, and every 100th value of its Sensor 0 is NaN.
        components[1].outputValues()[8] = step % 10 < 5 ? 5.0 : 0.0;
        components[1].outputValues()[0] = step % 100 == 0 ? std::nan("") : step;
        plot.update(status, components);
    }
    plot.finish(status, components);
    const std::string svg = plot.svg(components);
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    // Error periods: one per ten steps, kept up to the bound.
    EXPECT_EQ(countOf(svg, "class=\"error-period\""), static_cast<int>(RunPlot::maxErrors));
    // Each polyline holds at most the samples kept.
    std::istringstream in(svg);
    for (std::string line; std::getline(in, line);) {
        if (line.find("<polyline") == std::string::npos) continue;
        // A polyline's points are "x,y" pairs, so its commas count its points.
        EXPECT_LE(static_cast<std::size_t>(countOf(line, ",")), RunPlot::maxSamples) << line.substr(0, 80);
    }
}

// Values near 1e17 that differ by only 16, a span from -1e308 to 1e308 whose width overflows a
// double, NaN with infinities, and all zeros with no span: none may print "nan" or "inf" or draw
// 40 or more lines.
TEST(RunPlotTest, ExtremeValuesGiveAFiniteDrawing) {
    const EntryPoints module = pinsOnlyModule();
    const std::vector<std::vector<double>> cases{
        {1e17, 1e17 + 16, 1e17, 1e17}, {-1e308, 1e308, 0, 0}, {std::nan(""), INFINITY, -INFINITY, 0}, {0, 0, 0, 0}};
    for (const std::vector<double>& values : cases) {
        std::vector<Component> components = componentsWithValues(module, 1, 0.0);
        RunPlot plot;
        RunStatus status;
        for (std::size_t step = 0; step < values.size(); ++step) {
            status.steps = step + 1;
            status.seconds = static_cast<double>(step);
            for (int j = 0; j < 8; ++j) components[0].outputValues()[static_cast<std::size_t>(j)] = values[step];
            plot.update(status, components);
        }
        plot.finish(status, components);
        const std::string svg = plot.svg(components);
        EXPECT_EQ(svg.find("nan"), std::string::npos) << svg;
        EXPECT_EQ(svg.find("inf"), std::string::npos) << svg;
        EXPECT_LT(countOf(svg, "<line"), 40) << svg;
    }
}

}  // namespace
