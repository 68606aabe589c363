// kra64-host on a real terminal (a tmux pane of a given size), against the
// scripted module: the table fits the terminal and is redrawn in place,
// follows a resize, marks errors in colour unless NO_COLOR is set, and
// leaves what was on the screen before and a summary of the run behind.
#include "terminal_session.h"
#include "child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Splits a capture at its newlines; a final newline adds no empty line and an empty text gives
// none, so the size compares directly with the pane's rows.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each test runs kra64-host in a tmux pane through TerminalSession; the fixture checks for tmux
// first and afterwards deletes the call log that the scripted module appended to.
class TerminalSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without tmux the test fails instead of being skipped, so a machine that cannot run these
        // sessions never passes them silently.
        if (std::system("tmux -V >/dev/null 2>&1") != 0) FAIL() << "tmux is missing: scripts/setup.sh installs it";
    }

    // std::remove on a log that was never written only returns an error, which is ignored here.
    void TearDown() override { std::remove(callLog.c_str()); }

    // The pane's command: an explanation first, as the demo prints, then
    // kra64-host with the scripted module and these arguments.
    std::string hostCommand(const std::string& arguments, const std::string& environment = "") const {
        // env sets SCRIPTED_MODULE_LOG and any extra variables for kra64-host alone; an empty
        // environment leaves only an extra space, which the shell drops. Each path goes through
        // shellQuoted, so a space in a build folder does not split it.
        return "echo 'the explanation printed before'; env SCRIPTED_MODULE_LOG=" + shellQuoted(callLog) + " " +
               environment + " " + shellQuoted(KRA64_HOST_PATH) + " --module " + shellQuoted(SCRIPTED_MODULE_PATH) +
               " " + arguments;
    }

    // Counts bytes, so it is a width only for a capture holding no escape sequences.
    static int longestLine(const std::string& screen) {
        std::size_t longest = 0;
        for (const std::string& line : linesOf(screen)) longest = std::max(longest, line.size());
        return static_cast<int>(longest);
    }

    // Built with the fixture object, before SetUp, so hostCommand and TearDown name the same file.
    const std::string callLog = temporaryPath("calls.log");
};

// The table's first line starts with this text and the step count; searching for it plus "2"
// matches step 2 or any count beginning with 2, such as 20.
const std::string heading = "kra64-host   step ";

TEST_F(TerminalSessionTest, TwoComponentsFitAnEightyByTwentyFourTerminal) {
    // The scripted module gives "fail" the error text "scripted failure" on every step and "a"
    // none, so one row carries an error.
    TerminalSession terminal(80, 24, hostCommand("--component net:a --component net:fail --rate 20"));
    // A few redraws, the last of them complete.
    ASSERT_TRUE(terminal.waitFor([](const std::string& screen) {
        // A step count starting with 2 and the error text together mean a later drawing has run
        // and the failing row is on screen.
        return screen.find(heading + "2") != std::string::npos && screen.find("scripted failure") != std::string::npos;
    })) << terminal.capture();

    const std::string screen = terminal.capture();
    // One heading on the visible screen: each redraw overwrites the last instead of being added
    // below it.
    EXPECT_EQ(countOf(screen, heading), 1) << screen;
    // At most 79 characters on an 80-column pane: the last column stays empty.
    EXPECT_LE(longestLine(screen), 79) << screen;
    EXPECT_LE(linesOf(screen).size(), 24u) << screen;
    EXPECT_NE(screen.find("bars: "), std::string::npos) << screen;
    // One "full scale" line, and one label per sensor, for each of the two components.
    EXPECT_EQ(countOf(screen, "   full scale "), 2) << screen;
    for (const char* sensor : {"  Sensor 0  ", "  Sensor 7  "}) EXPECT_EQ(countOf(screen, sensor), 2) << screen;
    EXPECT_NE(screen.find("[0] net a"), std::string::npos) << screen;
    EXPECT_NE(screen.find("[1] net fail"), std::string::npos) << screen;
    // At 80 columns the error pins share one line, unlike the 160-column layout below, where each
    // has its own.
    EXPECT_NE(screen.find("HasError 5.0   $Error \"scripted failure\""), std::string::npos) << screen;
    // The error in red (SGR 31), and nothing scrolled into the scrollback.
    EXPECT_NE(terminal.capture(false, true).find("31m"), std::string::npos) << terminal.capture(false, true);
    EXPECT_EQ(countOf(terminal.capture(true), heading), 1) << terminal.capture(true);

    // tmux's name for Ctrl-C; the host takes it as an ordinary stop and exits with status 0.
    terminal.keys("C-c");
    ASSERT_TRUE(terminal.waitForText("[ended with status 0]", true)) << terminal.capture(true);
    const std::string after = terminal.capture(true);
    // Back on the normal screen: what was there before, the last values
    // and the summary; no copy of the table.
    EXPECT_EQ(countOf(after, heading), 0) << after;
    EXPECT_NE(after.find("the explanation printed before"), std::string::npos) << after;
    EXPECT_NE(after.find("kra64-host: module"), std::string::npos) << after;
    EXPECT_NE(after.find("kra64-host: the last values"), std::string::npos) << after;
    // The summary lists each component with padding after its description, then gives one line per
    // component with its error flag and text.
    EXPECT_NE(after.find("  [1] net fail     "), std::string::npos) << after;
    EXPECT_NE(after.find("[1] net fail: HasError 5.0 (error seen) \"scripted failure\""), std::string::npos) << after;
    EXPECT_NE(after.find("(stopped)"), std::string::npos) << after;
    // Nothing wider than the terminal but the module's path.
    for (const std::string& line : linesOf(after)) {
        if (line.find(SCRIPTED_MODULE_PATH) == std::string::npos) {
            EXPECT_LE(line.size(), 80u) << line;
        }
    }
}

TEST_F(TerminalSessionTest, ALargeTerminalShowsTheFullTableAndNoColourWithNoColor) {
    // NO_COLOR=1 reaches kra64-host through env, and no SGR sequence may then appear.
    TerminalSession terminal(160, 40, hostCommand("--component net:a --component net:fail --rate 20", "NO_COLOR=1"));
    ASSERT_TRUE(terminal.waitFor([](const std::string& screen) {
        return screen.find(heading + "2") != std::string::npos && screen.find("scripted failure") != std::string::npos;
    })) << terminal.capture();

    const std::string screen = terminal.capture();
    EXPECT_EQ(countOf(screen, heading), 1) << screen;
    EXPECT_LE(longestLine(screen), 159) << screen;
    // Each pin on a line of its own, bars 60 wide, the inputs shown.
    EXPECT_EQ(countOf(screen, "  HasError  "), 2) << screen;
    EXPECT_EQ(countOf(screen, "  $Error      "), 2) << screen;
    EXPECT_NE(screen.find("  $Error      \"scripted failure\""), std::string::npos) << screen;
    // Without a calibration file the scripted module reports nine inputs, and each component's
    // eight sensitivities are gathered on one line.
    EXPECT_EQ(countOf(screen, "Sens 0..Sens 7: 31 31 31 31 31 31 31 31"), 2) << screen;
    EXPECT_NE(screen.find("|" + std::string(60, '#') + "|"), std::string::npos) << screen;
    const std::string coloured = terminal.capture(false, true);
    EXPECT_EQ(coloured.find("31m"), std::string::npos) << coloured;

    terminal.keys("C-c");
    ASSERT_TRUE(terminal.waitForText("[ended with status 0]", true)) << terminal.capture(true);
    EXPECT_EQ(countOf(terminal.capture(true), heading), 0) << terminal.capture(true);
}

// Starts in the 160 x 40 layout and shrinks the pane while the host runs; each wait looks for that
// layout's own form of the error line, so the second passes only once the table has been redrawn
// for 80 x 24.
TEST_F(TerminalSessionTest, TheTableFollowsAResize) {
    TerminalSession terminal(160, 40, hostCommand("--component net:a --component net:fail --rate 20"));
    ASSERT_TRUE(terminal.waitForText("  $Error      \"scripted failure\"")) << terminal.capture();
    terminal.resize(80, 24);
    ASSERT_TRUE(terminal.waitForText("HasError 5.0   $Error \"scripted failure\"")) << terminal.capture();
    const std::string screen = terminal.capture();
    EXPECT_EQ(countOf(screen, heading), 1) << screen;
    EXPECT_LE(longestLine(screen), 79) << screen;
    terminal.keys("C-c");
    ASSERT_TRUE(terminal.waitForText("[ended with status 0]", true)) << terminal.capture(true);
}

TEST_F(TerminalSessionTest, ManyComponentsGetOneRowEachAndWhatDoesNotFitIsCounted) {
    std::string components;
    // Thirty components c0 to c29, plus "fail", make 31 components for a 24-line pane.
    for (int i = 0; i < 30; ++i) components += " --component net:c" + std::to_string(i);
    TerminalSession terminal(80, 24, hostCommand(components + " --component net:fail --rate 20"));
    ASSERT_TRUE(terminal.waitForText("more components")) << terminal.capture();
    const std::string screen = terminal.capture();
    EXPECT_EQ(countOf(screen, heading), 1) << screen;
    // Exactly 24 lines: the rows fill the pane to its last line.
    EXPECT_EQ(linesOf(screen).size(), 24u) << screen;
    EXPECT_LE(longestLine(screen), 79) << screen;
    EXPECT_NE(screen.find("[0] net c0 "), std::string::npos) << screen;
    const std::vector<std::string> lines = linesOf(screen);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        // The line of column headings for the one-row-per-component layout: it begins with
        // "component " and ends with the last sensor's column, "S7".
        return line.rfind("component ", 0) == 0 && line.size() > 2 && line.compare(line.size() - 2, 2, "S7") == 0;
    })) << screen;
    // 31 components less the 12 counted leaves 19 rows shown, and 5 of the 24 lines for everything
    // else, this count included.
    EXPECT_NE(screen.find("... and 12 more components"), std::string::npos) << screen;
    terminal.keys("C-c");
    ASSERT_TRUE(terminal.waitForText("[ended with status 0]", true)) << terminal.capture(true);
}

}  // namespace
