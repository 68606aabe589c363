// kra64-cal's parts: number texts, the point table, warnings, the axis
// scale, the command line, and the file that make writes, read back through
// the module's loader.
#include "calibration/frame_calibrator.h"
#include "calibration/number_text.h"
#include "caltool/calibration_document.h"
#include "caltool/calibration_warnings.h"
#include "caltool/command_line.h"
#include "caltool/file_replacement.h"
#include "caltool/number_format.h"
#include "caltool/point_table.h"
#include "caltool/usage_error.h"
#include "numeric/checked_cast.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

using namespace caltool;
using TavoKra::CalibrationPoint;

namespace {

// Copies the float's object representation into an integer, so equality checks tell -0 from 0 and
// compare NaNs bit for bit, which == on floats cannot do.
uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The inverse of bitsOf. Any 32-bit pattern becomes a float this way, NaNs and infinities
// included, so callers that want finite values must filter the result.
float floatOfBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// What the module's loader makes of an attribute text.
float asLoaderReads(const std::string& text) {
    // Reads the text as a double, as the loader does, and narrows it to float with checkedCast.
    // The round-trip tests compare the bits of this result.
    return TavoKra::checkedCast<float>(TavoKra::readDouble(text, std::numeric_limits<double>::quiet_NaN()));
}

// Makes a fresh directory under the system temp directory and deletes it with all its contents on
// destruction. Tests count its entries to see whether any file was left behind.
class TempDir {
public:
    TempDir() {
        std::random_device seed;
        // Two random_device draws go into the name, so runs at the same time are unlikely to share
        // a directory.
        path_ = std::filesystem::temp_directory_path() /
                ("kra64-caltool-" + std::to_string(seed()) + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload does not throw. A destructor that threw while an assertion
        // unwinds the stack would end the program.
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Counts only the direct entries. The FileReplacement tests expect exactly the target file and
    // no temporary file beside it.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(path_), {}));
    }

private:
    std::filesystem::path path_;
};

// Binary mode keeps CR bytes as they are. If the file cannot be opened, nothing is inserted and
// the result is an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

// Each value goes through floatText and then the module's loader, and its bits must come back
// unchanged. Comparing bits tells -0 from 0, which == would not. The fixed list holds both signed
// zeros, the smallest subnormals, the largest finite magnitudes, and values just below the top of
// the range and just below the smallest normal. 16777217.0f already rounds to 16777216 when it is
// stored.
TEST(FloatText, EveryFloatReadsBackExactlyThroughTheLoader) {
    std::vector<float> values{0.0f,
                              -0.0f,
                              0.1f,
                              1.0f / 3.0f,
                              48.0f,
                              -12.625f,
                              std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::min(),
                              std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::lowest(),
                              16777217.0f,
                              3.4028232e38f,
                              1.1754942e-38f};
    // The fixed seed makes failures repeatable. Random bit patterns cover every exponent;
    // non-finite draws are dropped because only finite values are checked here.
    std::mt19937 random(13);
    for (int i = 0; i < 200000; ++i) {
        const float value = floatOfBits(static_cast<uint32_t>(random()));
        if (std::isfinite(value)) values.push_back(value);
    }
    for (const float value : values) {
        const std::string text = floatText(value);
        // ASSERT stops at the first mismatch and prints the text that did not read back.
        ASSERT_EQ(bitsOf(asLoaderReads(text)), bitsOf(value)) << text;
    }
}

// Texts are the shortest that read back: 48 has no ".0", 0.1 is not padded with digits, and -0
// keeps its sign. NaN and infinities get the words "nan" and "inf".
TEST(FloatText, IsShortAndPlain) {
    EXPECT_EQ(floatText(0.5f), "0.5");
    EXPECT_EQ(floatText(48.0f), "48");
    EXPECT_EQ(floatText(-0.0f), "-0");
    EXPECT_EQ(floatText(0.1f), "0.1");
    EXPECT_EQ(floatText(std::numeric_limits<float>::quiet_NaN()), "nan");
    EXPECT_EQ(floatText(-std::numeric_limits<float>::infinity()), "-inf");
}

// parseNumber accepts surrounding spaces, one leading sign, an exponent, and nan or inf. It
// refuses decimal commas, trailing text, doubled signs, hex and inner spaces. parseInteger also
// refuses decimals and "99999999999", which is above 2147483647.
TEST(NumberParsing, WholeTextWithAPeriodOnly) {
    EXPECT_EQ(parseNumber("1.5"), 1.5);
    EXPECT_EQ(parseNumber(" -2 "), -2.0);
    EXPECT_EQ(parseNumber("+3"), 3.0);
    EXPECT_EQ(parseNumber("1e3"), 1000.0);
    EXPECT_TRUE(std::isnan(*parseNumber("nan")));
    EXPECT_EQ(parseNumber("-inf"), -std::numeric_limits<double>::infinity());
    for (const char* bad : {"", " ", "1,5", "1.5abc", "++3", "+-3", "0x10", "abc", "1 2"}) {
        EXPECT_FALSE(parseNumber(bad).has_value()) << bad;
    }
    EXPECT_EQ(parseInteger(" 7"), 7);
    EXPECT_EQ(parseInteger("-3"), -3);
    for (const char* bad : {"", "1.0", "7x", "99999999999", "+", "--1"}) {
        EXPECT_FALSE(parseInteger(bad).has_value()) << bad;
    }
}

// One input covers everything at once: a UTF-8 byte order mark before the header, CRLF endings, a
// blank line, and spaces around fields. Only the two data lines become points. The -0 x must keep
// its sign bit.
TEST(PointTable, ReadsHeaderBlankLinesCrLfAndByteOrderMark) {
    std::istringstream table("\xEF\xBB\xBFrow,column,x,y\r\n\r\n2,3,1.5,-2e1\r\n 0 , 7 , -0 , 0.1 \n");
    const std::vector<TablePoint> points = readPointTable(table);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].position.row, 2);
    EXPECT_EQ(points[0].position.column, 3);
    EXPECT_EQ(points[0].point.x, 1.5f);
    EXPECT_EQ(points[0].point.y, -20.0f);
    EXPECT_EQ(points[1].position.column, 7);
    EXPECT_EQ(bitsOf(points[1].point.x), bitsOf(-0.0f));
    EXPECT_EQ(points[1].point.y, 0.1f);
}

TEST(PointTable, BadLinesNameLineAndField) {
    const struct {
        const char* table;
        const char* message;
    } cases[] = {
        {"0,0,1,2\n8,0,1,2\n", "line 2, field row: '8' is not a whole number from 0 to 7"},
        {"row,column,x,y\n0,-1,1,2\n", "line 2, field column: '-1' is not a whole number from 0 to 7"},
        {"0,0,1,2\n\n1,1,abc,2\n", "line 3, field x: 'abc' is not a number (write it with a period)"},
        {"0,0,1,2e39\n", "line 1, field y: '2e39' is beyond the single-precision range"},
        {"0,0,-1e400,2\n", "line 1, field x: '-1e400' is beyond the single-precision range"},
        {"0,0,1e-400,2\n", "line 1, field x: '1e-400' is beyond the single-precision range"},
        {"0,0,nan,2\n", "line 1, field x: 'nan' is beyond the single-precision range"},
        {"0,0,inf,2\n", "line 1, field x: 'inf' is beyond the single-precision range"},
        {"0,0,1,2,3\n", "line 1: 5 fields where row,column,x,y (4) are expected (a decimal comma?)"},
        {"0;0;1;2\n", "line 1: 1 field where row,column,x,y (4) are expected"},
        {"row;column;x;y\n0;0;1;2\n", "line 1: 1 field where row,column,x,y (4) are expected"},
        {"0,0,1,5,2,5\n", "line 1: 6 fields where row,column,x,y (4) are expected (a decimal comma?)"},
        {"0,0,1\n", "line 1: 3 fields where row,column,x,y (4) are expected"},
        {"0,0,1,2\nrow,column,x,y\n", "line 2, field row: 'row' is not a whole number from 0 to 7"},
        {"0,0,1,\n", "line 1, field y: '' is not a number (write it with a period)"},
    };
    for (const auto& c : cases) {
        std::istringstream table(c.table);
        try {
            readPointTable(table);
            // ADD_FAILURE rather than an assertion, so the remaining cases still run after one is
            // wrongly accepted.
            ADD_FAILURE() << "accepted: " << c.table;
        } catch (const TableError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.table;
        }
    }
}

namespace {

// A calibrator loaded from a document built of these points.
std::unique_ptr<TavoKra::FrameCalibrator> loaded(const TempDir& dir, const CalibrationContent& content) {
    // The document is written in UTF-8 and read back by the calibrator's own load. The fixed name
    // means each call overwrites the previous file in the same directory.
    const std::string path = dir.file("loaded.kracal3");
    std::ofstream(path, std::ios::binary) << calibrationDocument(content, "UTF-8");
    auto calibrator = std::make_unique<TavoKra::FrameCalibrator>();
    calibrator->load(path);
    return calibrator;
}

std::vector<std::string> warningTexts(
    const std::vector<std::pair<MatrixPosition, std::vector<CalibrationPoint>>>& curves,
    std::array<int, 8> sensitivities = {31, 31, 31, 31, 31, 31, 31, 31}) {
    // Builds the XML by hand with all eight columns, each holding eight row elements. A curve's
    // position is therefore the r-th row inside the c-th column. Points are written in the order
    // given, through floatText so the loader gets the same bits.
    TavoKra::FrameCalibrator calibrator;
    // Built through a document, as files are.
    TempDir dir;
    std::string columns;
    for (int c = 0; c < 8; ++c) {
        columns += "<column sensitivity=\"" + std::to_string(sensitivities[static_cast<std::size_t>(c)]) + "\">";
        for (int r = 0; r < 8; ++r) {
            columns += "<row>";
            for (const auto& [at, points] : curves) {
                if (at.row != r || at.column != c) continue;
                for (const CalibrationPoint& p : points) {
                    columns += "<point x=\"" + floatText(p.x) + "\" y=\"" + floatText(p.y) + "\"/>";
                }
            }
            columns += "</row>";
        }
        columns += "</column>";
    }
    const std::string path = dir.file("w.kracal3");
    // The root carries unit N, enableMode 0 and an empty selection, so only the curves and
    // sensitivities can cause warnings.
    std::ofstream(path) << "<calibration unit=\"N\" enableMode=\"0\"><customSelected/><columns>" << columns
                        << "</columns></calibration>";
    calibrator.load(path);
    std::vector<std::string> texts;
    // Only the texts are kept, in the order findWarnings returns them.
    for (const CalibrationWarning& w : findWarnings(calibrator)) texts.push_back(w.text);
    return texts;
}

// A rising two-point curve from (0,0) to (1,10) on every diagonal position (j,j). This is the
// warning-free baseline the cases below add one curve to.
std::vector<std::pair<MatrixPosition, std::vector<CalibrationPoint>>> fullDiagonal() {
    std::vector<std::pair<MatrixPosition, std::vector<CalibrationPoint>>> curves;
    for (int j = 0; j < 8; ++j) curves.push_back({{j, j}, {{0, 0}, {1, 10}}});
    return curves;
}

}  // namespace

// With no curves at all, not even the missing-diagonal warning appears; the next tests show it
// does appear when only some diagonal curves exist.
TEST(Warnings, NoneForAFullDiagonalOfRisingCurvesOrForNoCurvesAtAll) {
    EXPECT_TRUE(warningTexts(fullDiagonal()).empty());
    EXPECT_TRUE(warningTexts({}).empty());
}

// Each case adds one curve at row 0, column 1 to the full diagonal, and the expected text only has
// to appear among the warnings. A single point at x = 0 cannot define a line through the origin,
// so its message uses (1, 1) instead. Where the NaN x stands changes the message: first in the
// list it affects only raw values above 3, elsewhere every raw value. The duplicate-x message
// lists y as 7, 5, the reverse of the given order.
TEST(Warnings, WhatLoadsButSurprises) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        std::vector<CalibrationPoint> points;
        std::string expected;
    } cases[] = {
        {{{2, 4}}, "row 0, column 1: a single point (2, 4): reads along the line through it and the origin"},
        {{{0, 0.5f}}, "row 0, column 1: a single point (0, 0.5): reads along the line from it to (1, 1)"},
        {{{0, 0}, {1, 5}, {1, 7}, {2, 9}}, "row 0, column 1: 2 points with x = 1 (y = 7, 5): the curve steps there"},
        {{{0, 0}, {1, 5}, {2, 3}},
         "row 0, column 1: y does not rise or fall throughout: two raw values give one reading"},
        {{{0, 0}, {1, 5}, {2, 5}},
         "row 0, column 1: y does not rise or fall throughout: two raw values give one reading"},
        {{{0, 0}, {1, 5}, {nan, 7}},
         "row 0, column 1: a point's x is not a number: every raw value reads as not a number"},
        {{{0, 1}, {nan, 2}, {3, 3}},
         "row 0, column 1: a point's x is not a number: every raw value reads as not a number"},
        {{{nan, 2}, {0, 1}, {1, 2}, {3, 3}},
         "row 0, column 1: a point's x is not a number: raw values above 3 read as not a number"},
        {{{0, 1}, {1, nan}},
         "row 0, column 1: a point's y is not a number: raw values near x = 1 read as not a number"},
    };
    for (const auto& c : cases) {
        auto curves = fullDiagonal();
        curves.push_back({{0, 1}, c.points});
        const std::vector<std::string> texts = warningTexts(curves);
        // On failure only the first warning is printed.
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.expected), texts.end())
            << c.expected << "\n got " << (texts.empty() ? "nothing" : texts.front());
    }
}

// Strictly falling y is accepted as readily as rising. Sensitivities 0 and 63 are the inclusive
// ends of the range and draw no warning.
TEST(Warnings, FallingCurvesAndSensitivitiesAtTheEdgesPass) {
    auto curves = fullDiagonal();
    curves.push_back({{3, 4}, {{0, 5}, {1, 2}, {4, -8}}});
    EXPECT_TRUE(warningTexts(curves, {0, 63, 31, 31, 31, 31, 31, 31}).empty());
}

// Only (2,2) counts as diagonal; the curve at (5,3) does not, so sensors 0, 1 and 3 to 7 are
// named. Comparing whole vectors also fixes the order: sensitivity warnings by column first, then
// the missing curves.
TEST(Warnings, SensitivityOutsideTheDeviceRangeAndMissingDiagonalCurves) {
    std::vector<std::pair<MatrixPosition, std::vector<CalibrationPoint>>> curves{{{2, 2}, {{0, 0}, {1, 1}}},
                                                                                 {{5, 3}, {{0, 0}, {1, 1}}}};
    const std::vector<std::string> texts = warningTexts(curves, {31, -1, 31, 31, 64, 31, 31, 31});
    const std::vector<std::string> expected{
        "column 1: sensitivity -1 is outside 0..63 (the device library may refuse it)",
        "column 4: sensitivity 64 is outside 0..63 (the device library may refuse it)",
        "no curve for the output pins Sensor 0, 1, 3, 4, 5, 6, 7 (row j, column j): they show the raw reading x 100"};
    EXPECT_EQ(texts, expected);
}

// As this test uses the spec, --strict is a flag, --output and --select take values, only --select
// may repeat, and -o is another name for --output. Values come either after "=" or as the next
// word. Words shaped like negative numbers and a lone "-" stay operands, and "--" ends option
// parsing.
TEST(CommandLineWords, OptionsValuesAndOperands) {
    const OptionSpec spec{{"--strict"}, {"--output", "--select"}, {"--select"}, {{"-o", "--output"}}};
    const CommandLine line(
        {"a.csv", "-o", "out file.kracal3", "--select=1,2", "--select", "3,4", "-1.5", "--strict", "-inf", "-"}, spec);
    EXPECT_EQ(line.operands(), (std::vector<std::string>{"a.csv", "-1.5", "-inf", "-"}));
    EXPECT_EQ(line.value("--output"), "out file.kracal3");
    EXPECT_EQ(line.values("--select"), (std::vector<std::string>{"1,2", "3,4"}));
    EXPECT_TRUE(line.has("--strict"));
    EXPECT_EQ(CommandLine({"--", "--strict"}, spec).operands(), std::vector<std::string>{"--strict"});

    // The failing cases are an unknown long option, -o with no value, a repeated non-repeatable
    // option, a value given to a flag, and an unknown short option.
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--bogus"}, {"-o"}, {"-o", "a", "-o", "b"}, {"--strict=1"}, {"-x"}}) {
        EXPECT_THROW(CommandLine(bad, spec), UsageError) << bad.front();
    }
}

namespace {

// A value from the kinds a table may hold: plain, negative, tiny, huge,
// below the normal single-precision range, zero of either sign.
float randomValue(std::mt19937& random) {
    // Each call picks one of eight kinds with equal chance.
    std::uniform_int_distribution<int> kind(0, 7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    switch (kind(random)) {
    case 0:
        return unit(random) * 100.0f;
    case 1:
        return unit(random) * 1e-30f;
    case 2:
        return unit(random) * 3.4e38f;
    case 3:
        // ±1e-40 is below the smallest normal float (about 1.18e-38), so these values are
        // subnormal or zero.
        return unit(random) * 1e-40f;  // subnormal
    case 4:
        return (random() & 1) ? 0.0f : -0.0f;
    case 5:
        // Whole numbers from -5 to 5 repeat often, which gives equal x within a curve and tests
        // the order kept among them.
        return std::round(unit(random) * 5.0f);  // repeats often: equal x
    case 6: {
        float value;
        // Redraws until the bit pattern is finite, so neither NaN nor infinity reaches the tables.
        do {
            value = floatOfBits(static_cast<uint32_t>(random()));
        } while (!std::isfinite(value));
        return value;
    }
    default:
        return unit(random);
    }
}

}  // namespace

// 300 random tables with seed 2026. The unit alternates between "N" and a text with a two-byte
// UTF-8 character and XML-special characters. enableMode cycles through 0 to 2, and one
// sensitivity at a time runs from -150 to 149, outside the device range, to show the loader keeps
// it. Each table has up to 199 points.
TEST(CalibrationDocument, LoadsIntoTheTablesPointsBitForBit) {
    TempDir dir;
    std::mt19937 random(2026);
    for (int table = 0; table < 300; ++table) {
        CalibrationContent content;
        content.unit = table % 2 ? "N" : "k\xC2\xB5m \"<&>\"";
        content.enableMode = table % 3;
        content.sensitivities[static_cast<std::size_t>(table % 8)] = table - 150;
        const int count = static_cast<int>(random() % 200);
        for (int i = 0; i < count; ++i) {
            content.points.push_back(TablePoint{{static_cast<int>(random() % 8), static_cast<int>(random() % 8)},
                                                {randomValue(random), randomValue(random)}});
        }
        const auto calibrator = loaded(dir, content);
        EXPECT_EQ(calibrator->unit(), content.unit);
        EXPECT_EQ(calibrator->enableMode(), content.enableMode);
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(calibrator->sensitivity(c), content.sensitivities[static_cast<std::size_t>(c)]);
            for (int r = 0; r < 8; ++r) {
                std::vector<CalibrationPoint> expected;
                for (const TablePoint& p : content.points) {
                    if (p.position.row == r && p.position.column == c) expected.push_back(p.point);
                }
                // The expected curve keeps table order and is stably sorted by x, so equal x,
                // including 0 and -0, keep the order they had in the table.
                std::stable_sort(expected.begin(), expected.end(),
                                 [](const CalibrationPoint& a, const CalibrationPoint& b) { return a.x < b.x; });
                // curve, like pointCount below, takes the column first.
                const auto& actual = calibrator->curve(c, r).points();
                ASSERT_EQ(actual.size(), expected.size()) << "table " << table;
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    ASSERT_EQ(bitsOf(actual[i].x), bitsOf(expected[i].x)) << "table " << table << " x " << i;
                    ASSERT_EQ(bitsOf(actual[i].y), bitsOf(expected[i].y)) << "table " << table << " y " << i;
                }
            }
        }
    }
}

// The single point sits at row 3, column 1, so rows 0 to 2 of that column must be written empty
// for the loader to place it in row 3. Checking (5, 2) shows the selection's two coordinates are
// not swapped.
TEST(CalibrationDocument, WritesTheSelectionAndEmptyRowsBeforeUsedOnes) {
    TempDir dir;
    CalibrationContent content;
    content.unit = "N";
    content.selected = {{2, 5}, {7, 0}};
    content.points = {{{3, 1}, {1, 2}}};
    const auto calibrator = loaded(dir, content);
    EXPECT_TRUE(calibrator->selected(2, 5));
    EXPECT_TRUE(calibrator->selected(7, 0));
    EXPECT_FALSE(calibrator->selected(5, 2));
    EXPECT_EQ(calibrator->pointCount(1, 3), 1u);
    EXPECT_EQ(calibrator->pointCount(1, 0), 0u);
}

// The constructor writes the content to a new file beside the target and leaves the target alone.
// Destroying the object without commit removes that file; commit puts it in the target's place. In
// both cases one entry remains. The target name contains a space. A missing folder makes the
// constructor throw.
TEST(FileReplacement, ReplacesOnlyOnCommitAndLeavesNothingBehind) {
    TempDir dir;
    const std::string target = dir.file("out file.kracal3");
    std::ofstream(target) << "old";
    {
        FileReplacement replacement(target, "new");
        EXPECT_EQ(readAll(replacement.newFile()), "new");
        EXPECT_EQ(readAll(target), "old");
    }
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(dir.entries(), 1u);
    {
        FileReplacement replacement(target, "new");
        replacement.commit();
    }
    EXPECT_EQ(readAll(target), "new");
    EXPECT_EQ(dir.entries(), 1u);
    EXPECT_THROW(FileReplacement(dir.file("no such folder/x.kracal3"), "x"), std::runtime_error);
}

TEST(FileReplacement, WritesPiecesInOrderAndNothingWhenTheWriterFails) {
    TempDir dir;
    const std::string target = dir.file("pieces.kracal3");
    // Small pieces that fill several writes, one larger than a write, and
    // empty ones.
    std::string expected;
    // expected is built in step with the calls, so the file must hold the pieces in the exact
    // order they were written, empty writes adding nothing. Pieces with i divisible by 7 have no
    // comma, so their numbers run into the next.
    const ContentWriter writer = [&expected](const std::function<void(const std::string&)>& write) {
        for (int i = 0; i < 20000; ++i) {
            const std::string piece = std::to_string(i) + (i % 7 == 0 ? "" : ",");
            write(piece);
            write("");
            expected += piece;
            if (i == 9000) {
                const std::string large(300000, 'L');
                write(large);
                expected += large;
            }
        }
    };
    {
        FileReplacement replacement(target, writer);
        replacement.commit();
    }
    EXPECT_EQ(readAll(target), expected);

    const ContentWriter failing = [](const std::function<void(const std::string&)>& write) {
        write(std::string(100000, 'x'));
        throw std::runtime_error("the writer failed");
    };
    // The writer's exception leaves the constructor after 100000 bytes were already handed over,
    // and no file may remain: the count stays at the one earlier target.
    EXPECT_THROW(FileReplacement(dir.file("failed.kracal3"), failing), std::runtime_error);
    EXPECT_EQ(dir.entries(), 1u);
}

namespace {

// The file text as make wrote it before it streamed the text: a TinyXML
// document built whole and printed.
std::string documentBuiltWhole(const CalibrationContent& content, const std::string& encoding) {
    // Visits the table backwards before the stable sort by x, so among equal x the later table
    // entry comes first in the file. The load test above still expects table order after reading
    // it back.
    const auto fileOrder = [&content](const MatrixPosition& at) {
        std::vector<TavoKra::CalibrationPoint> points;
        for (auto it = content.points.rbegin(); it != content.points.rend(); ++it) {
            if (it->position.row == at.row && it->position.column == at.column) points.push_back(it->point);
        }
        std::stable_sort(points.begin(), points.end(),
                         [](const CalibrationPoint& l, const CalibrationPoint& r) { return l.x < r.x; });
        return points;
    };
    TiXmlDocument document;
    // TinyXML's LinkEndChild takes ownership of each node created with new, and the document
    // deletes them when it goes out of scope.
    document.LinkEndChild(new TiXmlDeclaration("1.0", encoding.c_str(), ""));
    auto* root = new TiXmlElement("calibration");
    document.LinkEndChild(root);
    root->SetAttribute("unit", content.unit.c_str());
    root->SetAttribute("enableMode", content.enableMode);
    auto* customSelected = new TiXmlElement("customSelected");
    root->LinkEndChild(customSelected);
    // Writes column before row and keeps duplicates, as the {7,3} pair in the cases below shows.
    for (const MatrixPosition& position : content.selected) {
        auto* selected = new TiXmlElement("selected");
        selected->SetAttribute("column", position.column);
        selected->SetAttribute("row", position.row);
        customSelected->LinkEndChild(selected);
    }
    auto* columns = new TiXmlElement("columns");
    root->LinkEndChild(columns);
    for (int c = 0; c < matrixSize; ++c) {
        auto* column = new TiXmlElement("column");
        column->SetAttribute("sensitivity", content.sensitivities[static_cast<std::size_t>(c)]);
        columns->LinkEndChild(column);
        // Rows are written only up to the highest used row of the column. A point only at row 3
        // gives rows 0 to 3, the first three empty; a column with no points gets no row elements.
        int rowsNeeded = 0;
        for (const TablePoint& p : content.points) {
            if (p.position.column == c) rowsNeeded = std::max(rowsNeeded, p.position.row + 1);
        }
        for (int r = 0; r < rowsNeeded; ++r) {
            auto* row = new TiXmlElement("row");
            column->LinkEndChild(row);
            for (const CalibrationPoint& p : fileOrder(MatrixPosition{r, c})) {
                auto* point = new TiXmlElement("point");
                point->SetAttribute("x", floatText(p.x).c_str());
                point->SetAttribute("y", floatText(p.y).c_str());
                row->LinkEndChild(point);
            }
        }
    }
    TiXmlPrinter printer;
    // Two-space indentation. The streamed text must match this printout byte for byte.
    printer.SetIndent("  ");
    document.Accept(&printer);
    return printer.Str();
}

}  // namespace

// The reference text is compared with both the whole-string writer and the piece-by-piece writer.
// many puts 10000 points over all 64 positions, with x on 200 steps of 0.37 from -20, so equal x
// are common. y is a whole number times 2^-7, which is exact in binary.
TEST(CalibrationDocument, TheStreamedTextIsTheTextOfBefore) {
    std::mt19937 random(11);
    std::vector<TablePoint> many;
    for (int i = 0; i < 10000; ++i) {
        const int row = static_cast<int>(random() % 8);
        const int column = static_cast<int>(random() % 8);
        const float x = static_cast<float>(random() % 200) * 0.37f - 20.0f;
        many.push_back({{row, column}, {x, std::ldexp(static_cast<float>(random() % 100000), -7)}});
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::string unit;
        int enableMode;
        std::array<int, 8> sensitivities;
        std::vector<MatrixPosition> selected;
        std::vector<TablePoint> points;
        std::string encoding;
    };
    const std::array<int, 8> defaults{31, 31, 31, 31, 31, 31, 31, 31};
    // -2147483647 - 1 spells the smallest int, since 2147483648 alone is not an int literal. The
    // cases cover duplicate selections, a unit with control bytes and entity-like text,
    // windows-1252 with raw 8-bit bytes, and NaN, infinities and float extremes.
    const Case cases[] = {
        {"nothing but defaults", "N", 0, defaults, {}, {}, "UTF-8"},
        {"selection, sensitivities, mode",
         "kPa",
         2,
         {0, -1, 63, 64, 200, -2147483647 - 1, 2147483647, 7},
         {{0, 0}, {7, 3}, {7, 3}, {2, 6}},
         {},
         "UTF-8"},
        {"unit to escape", "a&b<c>d'e\x01\x1f&#x41;&amp;", 1, defaults, {}, {}, "UTF-8"},
        {"unit with a double quote", "say \"N\" 'x'", 0, defaults, {}, {}, "windows-1252"},
        {"8-bit unit", "\xb5N \xe9", 0, defaults, {}, {}, "windows-1252"},
        {"empty unit", "", 0, defaults, {}, {}, "UTF-8"},
        {"rows with gaps, equal x, special values",
         "N",
         0,
         defaults,
         {{5, 3}},
         {{{5, 3}, {1.0f, 2.0f}},
          {{5, 3}, {1.0f, 3.0f}},
          {{0, 0}, {-0.0f, 0.0f}},
          {{5, 3}, {-1.0f, 1e-45f}},
          {{2, 7}, {nan, 1.0f}},
          {{2, 7}, {inf, -inf}},
          {{2, 7}, {3.4028235e38f, -3.4028235e38f}},
          {{7, 7}, {0.1f, 1.0f / 3.0f}},
          {{5, 3}, {1.0f, 4.0f}}},
         "UTF-8"},
        {"10,000 points everywhere", "N", 0, defaults, {}, many, "UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CalibrationContent content;
        content.unit = c.unit;
        content.enableMode = c.enableMode;
        content.sensitivities = c.sensitivities;
        content.selected = c.selected;
        content.points = c.points;
        const std::string before = documentBuiltWhole(content, c.encoding);
        EXPECT_EQ(calibrationDocument(content, c.encoding), before);
        std::string streamed;
        std::size_t pieces = 0;
        writeCalibrationDocument(content, c.encoding, [&](const std::string& piece) {
            streamed += piece;
            ++pieces;
        });
        EXPECT_EQ(streamed, before);
        // A text over 200000 bytes must arrive in more than one piece, so it is streamed rather
        // than built whole and handed over once.
        if (before.size() > 200000) {
            EXPECT_GT(pieces, 1u);
        }
    }
}
