// kra64-cal as users run it: exit statuses, the module's texts, eval's
// numbers, make's files read back through the module's loader, paths with
// blanks and non-ASCII letters, a comma-decimal locale, and the plot
// rendered by a real SVG renderer.
#include "calibration/frame_calibrator.h"
#include "caltool/number_format.h"
#include "cli/line_wrap.h"
#include "cli/usage_error.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;
using TavoKra::CalibrationPoint;

namespace {

// The example calibration files come from the build's examples folder and serve as fixed inputs
// with known contents.
const std::string examples = KRA64_EXAMPLES_DIR;
const std::string linear = examples + "/linear.kracal3";
const std::string diagonal2 = examples + "/diagonal-2.kracal3";
const std::string minimal = examples + "/minimal.kracal3";

// Reads in binary mode so that \r\n and other bytes stay as written. A file that cannot be opened
// gives an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Comparing bit patterns rather than with == tells -0 from 0 and catches any rounding difference
// in the last bit.
uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

class CalTool : public ::testing::Test {
protected:
    CalTool() {
        std::random_device seed;
        // Two random_device draws make the folder name, so concurrent runs of the suite do not
        // share a folder.
        folder_ = fs::temp_directory_path() / ("kra64-cal-test-" + std::to_string(seed()) + std::to_string(seed()));
        fs::create_directories(folder_);
    }
    ~CalTool() override {
        // remove_all takes an error_code so that a failed cleanup cannot throw out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    std::string write(const std::string& name, const std::string& content) const {
        const std::string file = path(name);
        // Parent folders are created first, so a name may include subfolders, as the path test
        // with non-ASCII letters needs.
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    ToolRun run(const std::vector<std::string>& arguments, const std::string& input = "",
                const std::vector<std::string>& environment = {}) const {
        // The runner gets this test's folder and leaves its tool-std stream files there, which
        // files() leaves out.
        return runTool(arguments, folder_.string(), input, environment);
    }
    // Files in the folder other than the runner's stream files.
    std::vector<std::string> files(const std::string& sub = "") const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_ / sub)) {
            const std::string name = entry.path().filename().string();
            // rfind with position 0 tests for the prefix only. The names are sorted so that
            // comparisons do not depend on directory iteration order.
            if (name.rfind("tool-std", 0) != 0) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder_;
};

}  // namespace

TEST_F(CalTool, HelpForEveryCommandAndUsageErrors) {
    for (const std::string command : {"check", "show", "plot", "eval", "make"}) {
        const ToolRun help = run({command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        // rfind at 0 equal to 0 means the help text begins with the usage line for that command.
        EXPECT_EQ(help.out.rfind("Usage: kra64-cal " + command, 0), 0u) << help.out;
    }
    EXPECT_EQ(run({"--help"}).status, 0);
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{}, "kra64-cal: no command"},
        {{"frobnicate"}, "kra64-cal: unknown command 'frobnicate'"},
        {{"check"}, "kra64-cal check: no file to check"},
        {{"check", "--bogus", linear}, "kra64-cal check: unknown option --bogus"},
        {{"show", linear, minimal}, "kra64-cal show: show takes one file"},
        {{"plot", linear}, "kra64-cal plot: no output file (-o PICTURE.svg)"},
        {{"eval", linear, "1"}, "kra64-cal eval: no --position ROW,COLUMN"},
        {{"eval", linear, "-p", "8,0", "1"}, "kra64-cal eval: position '8,0' is not ROW,COLUMN with both from 0 to 7"},
        {{"eval", linear, "-p", "1,1", "1,5"}, "kra64-cal eval: '1,5' is not a single-precision number (use a period)"},
        {{"make", "t.csv"}, "kra64-cal make: no output file (-o FILE.kracal3)"},
        {{"make", "t.csv", "-o", "x", "--enable-mode", "3"}, "kra64-cal make: --enable-mode must be 0, 1 or 2"},
        {{"make", "t.csv", "-o", "x", "--sensitivity", "8=3"},
         "kra64-cal make: --sensitivity '8=3' is not COLUMN=S with COLUMN 0..7 and a whole number S"},
    };
    for (const auto& c : cases) {
        const ToolRun result = run(c.arguments);
        // Every usage error exits with 2. Errors found later, in files or input, exit with 1 or 3
        // in the other tests.
        EXPECT_EQ(result.status, 2) << c.message;
        // The tools' one wording: the cause wrapped to 80 columns, then the help.
        const std::size_t colon = c.message.find(": ");
        // The message splits at its first ": " into the program part and the cause. For example,
        // "kra64-cal check: no file to check" gives "kra64-cal check" and "no file to check". The
        // whole stderr must be exactly what cli::usageErrorText builds from them.
        EXPECT_EQ(result.err, cli::usageErrorText(c.message.substr(0, colon), c.message.substr(colon + 2)));
    }
}

TEST_F(CalTool, WarningsFailOnlyCheckAndStrictCommands) {
    const std::string svg = path("d.svg");
    const std::string single = write("single.csv", "0,0,2,4\n");
    const struct {
        std::vector<std::string> arguments;
        int status;
        int strictStatus;
    } cases[] = {
        {{"check", diagonal2}, 3, 1},
        {{"show", diagonal2}, 0, 1},
        {{"plot", diagonal2, "-o", svg}, 0, 1},
        {{"eval", diagonal2, "-p", "3,3", "5"}, 0, 1},
        {{"make", single, "-o", path("single.kracal3")}, 0, 1},
        {{"check", linear}, 0, 0},
        {{"show", linear}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        // Without --strict, warnings make only check fail, with 3. With --strict, every command
        // that warns exits with 1, and warning-free runs still give 0.
        const ToolRun plain = run(c.arguments);
        EXPECT_EQ(plain.status, c.status) << plain.err;
        // A comparison of two booleans: a warning must appear on stdout or stderr exactly when
        // strictStatus is nonzero, that is, exactly for the runs that warn.
        EXPECT_NE(plain.out.find("warning") != std::string::npos || plain.err.find("warning") != std::string::npos,
                  c.strictStatus == 0);
        std::vector<std::string> strict = c.arguments;
        // --strict goes right after the command word, the position the parser accepts it in.
        strict.insert(strict.begin() + 1, "--strict");
        EXPECT_EQ(run(strict).status, c.strictStatus);
    }
}

TEST_F(CalTool, EveryHelpTableAndWarningFitsEightyColumns) {
    std::vector<std::vector<std::string>> commands{
        {"--help"}, {"show", linear}, {"show", diagonal2}, {"check", diagonal2}, {"eval", diagonal2, "-p", "3,3", "5"}};
    for (const std::string command : {"check", "show", "plot", "eval", "make"}) commands.push_back({command, "--help"});
    for (const std::vector<std::string>& arguments : commands) {
        const ToolRun result = run(arguments);
        // stdout and stderr are checked together, so a long warning fails the test on either
        // stream.
        std::istringstream lines(result.out + result.err);
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            EXPECT_LE(line.size(), 80u) << arguments.front() << ": " << line;
        }
        // At least one line must be printed; an empty output would pass the width check vacuously.
        EXPECT_GT(count, 0) << arguments.front();
    }
}

TEST_F(CalTool, CheckTheExamples) {
    ToolRun result = run({"check", linear});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, linear + ": ok\n");
    EXPECT_EQ(run({"check", minimal}).status, 0);

    // One file with a warning makes check exit with 3 even though linear is ok. The files are
    // reported in the order given, and the warning is wrapped under its file's ok line.
    result = run({"check", diagonal2, linear});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out,
              diagonal2 + ": ok\n" +
                  cli::wrapped(diagonal2 + ": warning: no curve for the output pins Sensor 0, 1, 3, 4, 5, 6, 7 "
                                           "(row j, column j): they show the raw reading x 100",
                               4) +
                  "\n" + linear + ": ok\n");
    EXPECT_EQ(run({"check", "--strict", diagonal2}).status, 1);
    EXPECT_EQ(run({"check", "--strict", linear}).status, 0);
}

TEST_F(CalTool, CheckShowsTheModulesErrorTexts) {
    // A valid prefix (unit, mode 0, customSelected, open columns) shared by the cases whose fault
    // lies deeper in the file.
    const std::string head = R"(<calibration unit="N" enableMode="0"><customSelected/><columns>)";
    const struct {
        std::string content;
        std::string text;
    } cases[] = {
        {R"(<calibration unit="N" enableMode="3"><customSelected/><columns/></calibration>)", "Invalid mode."},
        {R"(<Calibration unit="N" enableMode="0"/>)", "Invalid file structure (invalid root)."},
        {R"(<calibration enableMode="0"><customSelected/><columns/></calibration>)",
         "Element 'calibration' has no attribute 'unit'."},
        {R"(<calibration unit="N" enableMode="0"><columns/></calibration>)",
         "Invalid file structure (customSelected missing)."},
        {head + R"(<column sensitivity="1"><row><point x="1e39" y="0"/></row></column></columns></calibration>)",
         "bad numeric conversion: positive overflow"},
        {head + R"(<column sensitivity="1"><row><point x="1" y="-1e39"/></row></column></columns></calibration>)",
         "bad numeric conversion: negative overflow"},
        {head + R"(<column sensitivity="1"><row><point x="1"/></row></column></columns></calibration>)",
         "Element 'point' has no attribute 'y'."},
        {"", "No root element."},
    };
    for (const auto& c : cases) {
        const std::string file = write("broken.kracal3", c.content);
        // linear comes first so that a broken second file still leaves its ok line on stdout. The
        // error goes to stdout after it, and the status becomes 1.
        const ToolRun result = run({"check", linear, file});
        EXPECT_EQ(result.status, 1) << c.text;
        EXPECT_EQ(result.out, linear + ": ok\n" + file + ": error: " + c.text + "\n");
    }

    // The module keeps 127 characters of its error text.
    const std::string missing = path(std::string(150, 'm') + " missing.kracal3");
    const ToolRun result = run({"check", missing});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, missing + ": error: " + ("Can't open file : " + missing).substr(0, 127) + "\n");
}

TEST_F(CalTool, ShowTheTable) {
    ToolRun result = run({"show", linear});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("unit          N\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("selected      0,0  1,1  2,2  3,3  4,4  5,5  6,6  7,7  (row,column)"), std::string::npos);
    EXPECT_NE(result.out.find("sensitivity      31    31    31    31    31    31    31    31\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("row 2             4     2     3*    4     2     3     4     2\n"), std::string::npos)
        << result.out;
    // The per-position table gives the point count, the x and y ranges and the output pin for row
    // 1, column 1.
    EXPECT_NE(result.out.find("row 1, column 1      4  0 .. 2           0 .. 51          Sensor 1\n"),
              std::string::npos)
        << result.out;

    result = run({"show", diagonal2});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("Sensor 0 (raw x 100)"), std::string::npos);
    result = run({"show", path("none.kracal3")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, path("none.kracal3") + ": error: Can't open file : " + path("none.kracal3") + "\n");
}

TEST_F(CalTool, EvalGivesTheModulesValuesBitForBit) {
    TavoKra::FrameCalibrator calibrator;
    // The expected values come from the module's own loader and curve, so eval must reproduce the
    // module bit for bit, including on edge inputs.
    calibrator.load(linear);
    const TavoKra::CalibrationCurve& curve = calibrator.curve(1, 1);
    const std::vector<std::string> raws{"0",   "0.5",  "1",       "2",   "3",   "-1",
                                        "0.1", "1e-7", "-3.4e38", "nan", "inf", "-inf"};
    std::string expected;
    for (const std::string& raw : raws) {
        // Each raw text is parsed as the tool parses it and then rounded to float before being
        // evaluated. The same floatText formats both columns.
        const float value = static_cast<float>(*caltool::parseNumber(raw));
        expected += caltool::floatText(value) + "\t" + caltool::floatText(curve.evaluate(value)) + "\n";
    }
    std::vector<std::string> arguments{"eval", linear, "--position", "1,1"};
    arguments.insert(arguments.end(), raws.begin(), raws.end());
    ToolRun result = run(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, expected);

    std::string lines;
    for (const std::string& raw : raws) lines += raw + "\r\n";
    // The same values on standard input, with \r\n endings and a trailing blank line, must give
    // identical output.
    result = run({"eval", linear, "-p", "1,1"}, lines + "\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, expected);

    result = run({"eval", linear, "-p", "1,1"}, "1\n2,5\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "1\t24.75\n");
    EXPECT_EQ(result.err, "standard input: error: line 2: '2,5' is not a single-precision number (use a period)\n");

    // diagonal2 has no curve at 3,3, so 5 passes through unchanged with a warning, and the status
    // stays 0 until --strict is given.
    result = run({"eval", diagonal2, "-p", "3,3", "5"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "5\t5\n");
    EXPECT_EQ(result.err,
              cli::wrapped(diagonal2 + ": warning: row 3, column 3: no curve: raw values pass unchanged (the "
                                       "output \"Sensor 3\" shows them multiplied by 100)",
                           4) +
                  "\n");
    // Position 2,2 of diagonal2 has a curve, so no warning and status 0.
    EXPECT_EQ(run({"eval", diagonal2, "-p", "2,2", "1"}).status, 0);
    EXPECT_EQ(run({"eval", "--strict", diagonal2, "-p", "3,3", "5"}).status, 1);
}

namespace {

struct Table {
    std::string csv;
    // The points in the order the CSV lists them, with the x and y the table's text should become
    // as floats.
    std::vector<std::pair<std::pair<int, int>, CalibrationPoint>> points;  // (row, column), point
};

// Values written as a person or a program would: short decimals, 9 and 17
// digits, exponents; negative, tiny, huge, repeated x, in no order.
Table randomTable(std::mt19937& random) {
    Table table;
    // A header line is written for about half of the tables, so both forms of input are covered.
    table.csv = (random() % 2) ? "row,column,x,y\n" : "";
    const auto text = [&](double value) {
        char buffer[64];
        // Each value is printed in one of four formats chosen at random, so make sees short,
        // round-trip and exponent texts.
        const char* formats[] = {"%.9g", "%.17g", "%g", "%.3e"};
        std::snprintf(buffer, sizeof buffer, formats[random() % 4], value);
        return std::string(buffer);
    };
    const auto value = [&]() -> double {
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        switch (random() % 6) {
        case 0:
            // Magnitudes up to 1e-41 lie below float's smallest normal value, about 1.18e-38, so
            // they become subnormal or zero floats.
            return unit(random) * 1e-41;
        case 1:
            return unit(random) * 3.4e38;
        case 2:
            return unit(random) * 1e-20;
        case 3:
            // Whole numbers from -4 to 4 make equal x values on one position likely.
            return std::round(unit(random) * 4);
        default:
            return unit(random) * 1000;
        }
    };
    // Between 1 and 150 points, each at a random position, so some positions get none.
    const int count = static_cast<int>(random() % 150) + 1;
    for (int i = 0; i < count; ++i) {
        const int row = static_cast<int>(random() % 8);
        const int column = static_cast<int>(random() % 8);
        const std::string x = text(value());
        const std::string y = text(value());
        table.csv += std::to_string(row) + "," + std::to_string(column) + "," + x + "," + y + "\n";
        table.points.push_back({{row, column},
                                {static_cast<float>(std::strtod(x.c_str(), nullptr)),
                                 static_cast<float>(std::strtod(y.c_str(), nullptr))}});
    }
    return table;
}

void expectHoldsTable(const std::string& file, const Table& table) {
    TavoKra::FrameCalibrator calibrator;
    calibrator.load(file);
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            std::vector<CalibrationPoint> expected;
            for (const auto& [at, point] : table.points) {
                if (at.first == r && at.second == c) expected.push_back(point);
            }
            // stable_sort keeps points with equal x in table order, so the file must keep that
            // order too. No NaN is generated, so ordering with < is well defined.
            std::stable_sort(expected.begin(), expected.end(),
                             [](const CalibrationPoint& a, const CalibrationPoint& b) { return a.x < b.x; });
            // curve takes the column first and then the row.
            const auto& actual = calibrator.curve(c, r).points();
            ASSERT_EQ(actual.size(), expected.size());
            for (std::size_t i = 0; i < actual.size(); ++i) {
                ASSERT_EQ(bitsOf(actual[i].x), bitsOf(expected[i].x)) << table.csv;
                ASSERT_EQ(bitsOf(actual[i].y), bitsOf(expected[i].y)) << table.csv;
            }
        }
    }
}

}  // namespace

TEST_F(CalTool, MakeWritesTheTablesPointsBitForBit) {
    // A fixed seed makes the 12 tables the same on every run, so a failure can be reproduced.
    std::mt19937 random(64);
    for (int i = 0; i < 12; ++i) {
        const Table table = randomTable(random);
        const std::string csv = write("table.csv", table.csv);
        const std::string out = path("made.kracal3");
        const ToolRun result = run({"make", csv, "-o", out});
        // Random tables may leave positions without a curve, so either of these statuses is
        // accepted. The points must hold in both cases.
        ASSERT_TRUE(result.status == 0 || result.status == 3) << result.err;
        expectHoldsTable(out, table);
        // The point count is the number of table rows, duplicates included.
        EXPECT_EQ(result.out, out + ": " + std::to_string(table.points.size()) + " points written\n");
    }
}

TEST_F(CalTool, MakeTakesUnitModeSensitivitiesAndSelection) {
    std::string csv = "row,column,x,y\n";
    for (int j = 0; j < 8; ++j)
        csv += std::to_string(j) + "," + std::to_string(j) + ",0,0\n" + std::to_string(j) + "," + std::to_string(j) +
               ",2,50\n";
    const std::string table = write("t.csv", csv);
    const std::string out = path("options.kracal3");
    const ToolRun result = run({"make", table, "-o", out, "--unit", "k\xC2\xB5m", "--enable-mode", "2", "--sensitivity",
                                "3=12", "--sensitivity=7=63", "--select", "4,5"});
    ASSERT_EQ(result.status, 0) << result.err;
    TavoKra::FrameCalibrator calibrator;
    calibrator.load(out);
    EXPECT_EQ(calibrator.unit(), "k\xC2\xB5m");
    EXPECT_EQ(calibrator.enableMode(), 2);
    EXPECT_EQ(calibrator.sensitivity(3), 12);
    EXPECT_EQ(calibrator.sensitivity(7), 63);
    // Column 0 was not given, so it keeps 31.
    EXPECT_EQ(calibrator.sensitivity(0), 31);
    EXPECT_TRUE(calibrator.selected(4, 5));
    // The written file begins with the XML declaration naming UTF-8.
    EXPECT_EQ(readAll(out).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>", 0), 0u);
    EXPECT_EQ(run({"check", out}).status, 0);
}

TEST_F(CalTool, MakeRefusesABadTableAndKeepsTheOldFile) {
    // The output file already exists, so each refusal can be checked to leave it untouched.
    const std::string out = write("out.kracal3", "old content");
    const struct {
        std::string csv;
        std::string message;
    } cases[] = {
        {"row,column,x,y\n0,0,1,2\n0,9,1,2\n", "line 3, field column: '9' is not a whole number from 0 to 7"},
        {"0,0,1,2\n\n1,1,1.5,2,5\n", "line 3: 5 fields where row,column,x,y (4) are expected (a decimal comma?)"},
        {"0,0,1,4e38\n", "line 1, field y: '4e38' is beyond the single-precision range"},
    };
    for (const auto& c : cases) {
        const std::string table = write("bad.csv", c.csv);
        const ToolRun result = run({"make", table, "-o", out});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, table + ": error: " + c.message + "\n");
        EXPECT_EQ(readAll(out), "old content");
        // No temporary or partial file may be left beside the old one.
        EXPECT_EQ(files(), (std::vector<std::string>{"bad.csv", "out.kracal3"}));
    }
    const ToolRun missing = run({"make", path("none.csv"), "-o", out});
    EXPECT_EQ(missing.status, 1);
    // A table that cannot be opened gives status 1 and this text.
    EXPECT_EQ(missing.err, path("none.csv") + ": error: cannot open the table\n");

    // Warnings under --strict: nothing written either.
    const std::string single = write("single.csv", "0,0,2,4\n");
    ToolRun result = run({"make", "--strict", single, "-o", out});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(readAll(out), "old content");
    // Without --strict the warnings are shown and the file replaced.
    result = run({"make", single, "-o", out});
    EXPECT_EQ(result.status, 0);
    // A single point at a position is the warning here. Without --strict it is printed and the
    // output is still written.
    EXPECT_NE(result.err.find("single point (2, 4)"), std::string::npos) << result.err;
    EXPECT_NE(readAll(out), "old content");
    EXPECT_EQ(files(), (std::vector<std::string>{"bad.csv", "out.kracal3", "single.csv"}));
}

TEST_F(CalTool, PathsWithBlanksAndNonAsciiLetters) {
    const std::string table =
        write("Kalibrierung f\xC3\xBCr W\xC3\xA4gezelle/Punkte Tabelle.csv", "0,0,0,0\n0,0,1,5\n");
    const std::string out = path(
        "Kalibrierung f\xC3\xBCr W\xC3\xA4gezelle/Kr\xC3\xA4"
        "fte \xE2\x84\x96 1.kracal3");
    ToolRun result = run({"make", table, "-o", out});
    // A table needs no header, as in randomTable.
    EXPECT_EQ(result.status, 0) << result.err;  // with warnings: seven diagonal positions without a curve
    result = run({"check", out});
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), out + ": ok");
    result = run({"eval", out, "-p", "0,0", "0.5"});
    // The curve through (0,0) and (1,5) gives 2.5 at 0.5, halfway along.
    EXPECT_EQ(result.out, "0.5\t2.5\n");
    const std::string svg = path("Kalibrierung f\xC3\xBCr W\xC3\xA4gezelle/Bild \xC3\xA9t\xC3\xA9.svg");
    EXPECT_EQ(run({"plot", out, "-o", svg}).status, 0);
    // The plot names its source file, so the non-ASCII name must come through unchanged.
    EXPECT_NE(readAll(svg).find("Kr\xC3\xA4"
                                "fte \xE2\x84\x96 1.kracal3"),
              std::string::npos);
}

namespace {

// A comma-decimal locale, compiled into folder when none is installed; the
// environment entries that select it, or nothing.
std::vector<std::string> commaLocale(const std::string& folder) {
    std::vector<std::string> environment{"LC_ALL=de_DE.UTF-8"};
    const std::string command = "localedef -c -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    // system returns -1 only when no shell could be started. A missing localedef still returns the
    // environment, and the probe in the test decides whether the locale took.
    if (std::system(command.c_str()) == -1) return {};
    environment.push_back("LOCPATH=" + folder);
    return environment;
}

}  // namespace

TEST_F(CalTool, NumbersUseAPeriodInACommaLocale) {
    const std::vector<std::string> comma = commaLocale(folder_.string());
    if (comma.empty()) GTEST_SKIP() << "no localedef (Debian package locales)";
    // The locale is real: its decimal point is a comma.
    const std::string probe =
        "LOCPATH='" + folder_.string() + "' LC_ALL=de_DE.UTF-8 locale -k decimal_point 2>/dev/null";
    FILE* pipe = popen(probe.c_str(), "r");
    char buffer[64] = {};
    // Reads at most 63 bytes into a zeroed buffer and compares exactly the bytes read.
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    pclose(pipe);
    if (std::string(buffer, got) != "decimal_point=\",\"\n") GTEST_SKIP() << "the comma locale did not take";

    // Under the comma locale the tool still reads and prints periods, for example 0.5 giving
    // 12.375 at 1,1 of linear. "0,5" on the command line is a usage error, status 2.
    EXPECT_EQ(run({"eval", linear, "-p", "1,1", "0.5", "3"}, "", comma).out, "0.5\t12.375\n3\t77.25\n");
    EXPECT_EQ(run({"eval", linear, "-p", "1,1", "0,5"}, "", comma).status, 2);
    const std::string table = write("t.csv", "0,0,0.25,1.5e1\n0,0,1.75,-2.5\n");
    EXPECT_EQ(run({"make", table, "-o", path("c.kracal3")}, "", comma).status, 0);
    EXPECT_EQ(run({"make", table, "-o", path("p.kracal3")}).status, 0);
    // Files made under both locales must be byte-identical, and 1.5e1 must be written as 15.
    EXPECT_EQ(readAll(path("c.kracal3")), readAll(path("p.kracal3")));
    EXPECT_NE(readAll(path("c.kracal3")).find(R"(<point x="0.25" y="15" />)"), std::string::npos)
        << readAll(path("c.kracal3"));
    EXPECT_EQ(run({"plot", linear, "-o", path("c.svg")}, "", comma).status, 0);
    EXPECT_EQ(run({"plot", linear, "-o", path("p.svg")}).status, 0);
    // The plot too must not change with the locale.
    EXPECT_EQ(readAll(path("c.svg")), readAll(path("p.svg")));
}

namespace {

// Width and height from a PNG's header chunk.
std::pair<uint32_t, uint32_t> pngSize(const std::string& png) {
    // A PNG starts with a byte followed by "PNG". The header chunk holds the width at offset 16
    // and the height at 20, each as four big-endian bytes. Anything shorter or otherwise gives 0
    // by 0, which the size checks reject.
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
    const auto number = [&](std::size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    return {number(16), number(20)};
}

}  // namespace

TEST_F(CalTool, PlotRendersWithARealRenderer) {
    // A missing renderer fails the test instead of skipping it, so the plot check cannot silently
    // drop out.
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) {
        FAIL() << "rsvg-convert is missing (Debian package librsvg2-bin; scripts/setup.sh installs it)";
    }
    // Awkward curves too: a single point, equal x, a not-a-number x, huge values.
    const std::string odd =
        write("odd.kracal3",
              "<calibration unit=\"\xC2\xB0"
              "C\" enableMode=\"1\"><customSelected/><columns>"
              R"(<column sensitivity="70"><row><point x="2" y="4"/></row><row><point x="0" y="0"/><point x="1" y="5"/>)"
              R"(<point x="1" y="7"/><point x="2" y="9"/></row><row><point x="0" y="1"/><point x="nan" y="2"/>)"
              R"(<point x="3" y="3"/></row></column><column sensitivity="31"><row/><row><point x="-3e38" y="3e38"/>)"
              R"(<point x="3e38" y="-3e38"/></row></column></columns></calibration>)");
    for (const std::string& file : {linear, diagonal2, minimal, odd}) {
        const std::string svg = path("plot.svg");
        const std::string png = path("plot.png");
        // The old PNG is removed first, so a render that writes nothing cannot pass on a previous
        // file's picture.
        fs::remove(png);
        const ToolRun result = run({"plot", file, "-o", svg});
        EXPECT_TRUE(result.status == 0 || result.status == 3) << file << result.err;
        const std::string command = "rsvg-convert '" + svg + "' -o '" + png + "' 2>'" + path("rsvg.log") + "'";
        // The renderer's stderr goes to a log that is shown on failure and must stay empty even
        // when the render succeeds.
        ASSERT_EQ(std::system(command.c_str()), 0) << file << readAll(path("rsvg.log"));
        const auto [width, height] = pngSize(readAll(png));
        EXPECT_GT(width, 1600u) << file;
        EXPECT_GT(height, 1400u) << file;
        EXPECT_EQ(readAll(path("rsvg.log")), "") << file;
    }
    // plot.svg now holds the last file rendered, odd, whose unit must appear in the axis label.
    const std::string svg = readAll(path("plot.svg"));
    EXPECT_NE(svg.find("calibrated value [\xC2\xB0"
                       "C]"),
              std::string::npos);
    EXPECT_NE(svg.find("Sensor 7"), std::string::npos);
}
