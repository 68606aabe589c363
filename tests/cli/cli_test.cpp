// What the tools share: their command line, its usage error's wording,
// number texts and wrapped lines.
#include "cli/command_line.h"
#include "cli/line_wrap.h"
#include "cli/number_text.h"
#include "cli/usage_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace {

// Splits on newlines with getline, so the newline ending a usage error text adds no empty last
// entry and lines.back() is the hint line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Valued options collect every value in the order given, whether spaced, joined by "=" or named by
// the short alias, which is reported under the long name; the word after a valued option is its
// value even when it starts with "-".
TEST(CliCommandLine, KeepsTheOrderOfEveryValueAndTakesNumbersAsOperands) {
    cli::CommandLine line;
    line.addValued("--listen");
    line.addValued("-o,--output");
    line.addFlag("-q,--quiet");
    line.parse({"a", "--listen", "x", "-o", "-weird.svg", "--output=y", "-1.5", "-q", "--listen=z", "-inf", "-", "-.5",
                "--", "--quiet", "-x"});
    EXPECT_EQ(line.values("--listen"), (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(line.values("--output"), (std::vector<std::string>{"-weird.svg", "y"}));
    EXPECT_TRUE(line.has("--quiet"));
    EXPECT_TRUE(line.has("--output"));
    // given() lists only valued options, in command-line order; the flag -q does not appear in it.
    EXPECT_EQ(line.given(), (std::vector<std::pair<std::string, std::string>>{
                                {"--listen", "x"}, {"--output", "-weird.svg"}, {"--output", "y"}, {"--listen", "z"}}));
    // Words that read as numbers, such as "-1.5", "-inf" and "-.5", and a lone "-" are operands;
    // after "--" every word is one, even "--quiet" and "-x".
    EXPECT_EQ(line.operands(), (std::vector<std::string>{"a", "-1.5", "-inf", "-", "-.5", "--quiet", "-x"}));
}

// An unknown option is named as typed, "=3" included, but a valued option is named by its long
// name even when its short alias was used, so "-o" gives "--output needs a value".
TEST(CliCommandLine, SaysWhatItCannotUse) {
    const struct {
        std::vector<std::string> words;
        const char* text;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},     {{"-x", "1"}, "unknown option -x"},
        {{"--bogus=3"}, "unknown option --bogus=3"}, {{"--listen"}, "--listen needs a value"},
        {{"-o"}, "--output needs a value"},          {{"--quiet=yes"}, "--quiet takes no value"},
    };
    for (const auto& c : cases) {
        cli::CommandLine line;
        line.addValued("--listen");
        line.addValued("-o,--output");
        line.addFlag("-q,--quiet");
        try {
            line.parse(c.words);
            // Reached only if parse accepted words it should refuse; the case's text tells which.
            ADD_FAILURE() << c.text;
        } catch (const cli::UsageError& error) {
            EXPECT_STREQ(error.what(), c.text);
        }
    }
}

TEST(CliUsageError, OneWordingForEveryTool) {
    // A usage error is the tool's name and the cause on one line, then a hint repeating the name,
    // which may be two words, and the text ends in a newline.
    EXPECT_EQ(cli::usageErrorText("kra64-host", "--rate needs a value"),
              "kra64-host: --rate needs a value\nTry 'kra64-host --help'.\n");
    EXPECT_EQ(cli::usageErrorText("kra64-cal make", "no output file"),
              "kra64-cal make: no output file\nTry 'kra64-cal make --help'.\n");
    // A long cause is wrapped like every other error line; the hint stays
    // whole on a line of its own.
    const std::string cause = "cannot read " + std::string(60, 'p') + ": no such file or folder, or not a file";
    // Sixty path letters make the cause long enough that the expected output runs to at least
    // three lines.
    const std::vector<std::string> lines = linesOf(cli::usageErrorText("kra64-netsim", cause));
    ASSERT_GE(lines.size(), 3u);
    // rfind from position 0 only matches at the start, so this checks that the first line begins
    // with the tool's name and the cause.
    EXPECT_EQ(lines[0].rfind("kra64-netsim: cannot read", 0), 0u) << lines[0];
    for (const std::string& line : lines) EXPECT_LE(line.size(), cli::lineWidth) << line;
    EXPECT_EQ(lines.back(), "Try 'kra64-netsim --help'.");
}

TEST(CliNumberText, ShortestTextsReadBackExactly) {
    // Each text read back by strtod must give the same double; -0.0 compares equal to 0.0, so the
    // sign is checked apart with signbit. 5e-324 is the smallest subnormal double and 0.1 + 0.2 is
    // not the double nearest 0.3.
    for (double value : {0.0, -0.0, 1.0, 3.1, 0.1 + 0.2, 1e-300, 5e-324, 123456789.123456789,
                         std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()}) {
        const std::string text = cli::shortestText(value);
        const double read = std::strtod(text.c_str(), nullptr);
        EXPECT_EQ(read, value) << text;
        EXPECT_EQ(std::signbit(read), std::signbit(value)) << text;
    }
    EXPECT_EQ(cli::shortestText(5.0), "5");
    // A float 0.1 is expected to print as "0.1", not as the longer text of its value widened to
    // double.
    EXPECT_EQ(cli::shortestText(0.1f), "0.1");
    EXPECT_EQ(cli::shortestText(std::nan("")), "nan");
    EXPECT_EQ(cli::shortestText(-std::numeric_limits<double>::infinity()), "-inf");
}

// A value that rounds to zero prints without a minus sign: -0.04 at one decimal gives "0.0", while
// -0.05000001 rounds to "-0.1". The double nearest 2.675 lies just below it, so two decimals give
// "2.67".
TEST(CliNumberText, FixedTextsNeverShowANegativeZero) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {-0.0, 1, "0.0"},         {-0.04, 1, "0.0"},      {-0.05000001, 1, "-0.1"},
        {-0.004, 2, "0.00"},      {-0.4, 0, "0"},         {2.675, 2, "2.67"},
        {1234.5678, 1, "1234.6"}, {-70.0, 1, "-70.0"},    {1e-7, 10, "0.0000001000"},
        {INFINITY, 2, "inf"},     {-INFINITY, 2, "-inf"}, {NAN, 1, "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::fixedText(c.value, c.decimals), c.text) << c.value;
    // 1e7 with 15 significant digits is expected in plain digits, "10000000", with no exponent.
    EXPECT_EQ(cli::significantText(1e7, 15), "10000000");
    EXPECT_EQ(cli::significantText(-0.0, 6), "0");
    EXPECT_EQ(cli::significantText(0.1, 15), "0.1");
}

TEST(CliLineWrap, BreaksAtBlanksWithTheIndent) {
    const std::string text =
        "calibration/examples/diagonal-2.kracal3: warning: no curve for the output pins Sensor 0, 1, 3, 4, 5, 6, 7 "
        "(row j, column j): they show the raw reading x 100";
    const std::string wrapped = cli::wrapped(text, 4);
    const std::vector<std::string> lines = linesOf(wrapped);
    ASSERT_GE(lines.size(), 2u) << wrapped;
    // Joining the lines with one blank, after taking each continuation's four-blank indent off,
    // must give back the text, so every break stands where exactly one blank was.
    std::string joined = lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find_first_not_of(' '), 4u) << lines[i];
        joined += " " + lines[i].substr(4);
    }
    for (const std::string& line : lines) EXPECT_LE(line.size(), cli::lineWidth) << line;
    EXPECT_EQ(joined, text);
    // Text that fits comes back as it is, with no newline added.
    EXPECT_EQ(cli::wrapped("short line", 4), "short line");
    // A word longer than the line stays whole, and is not moved where it
    // would start no further left; the line's own indent stays.
    const std::string path(100, 'p');
    // With 20 as the third argument, the long path after "  a " already starts at column 4, left
    // of the indent 6, so it stays on the first line; after "  abcdefgh " it would start at column
    // 11, so it moves to its own indented line.
    EXPECT_EQ(cli::wrapped("  a " + path + " b", 6, 20), "  a " + path + "\n      b");
    EXPECT_EQ(cli::wrapped("  abcdefgh " + path + " b", 6, 20), "  abcdefgh\n      " + path + "\n      b");
}

}  // namespace
