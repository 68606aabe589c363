// kra64-scope's live view on real terminals (tmux panes of 80x24 and
// 160x40) against kra64-netsim: it fits, marks the diagonal, follows the
// keys (the simulator sees the sensitivities change), honours NO_COLOR,
// shows a failure until a key is pressed, and leaves the screen as it was.
#include "child_process.h"
#include "netsim_process.h"
#include "terminal_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Blanks at the end do not count: a pane that was wider keeps them.
std::size_t longestLine(const std::string& screen) {
    std::size_t longest = 0;
    for (const std::string& line : linesOf(screen)) {
        longest =
            std::max(longest, line.find_last_not_of(' ') == std::string::npos ? 0 : line.find_last_not_of(' ') + 1);
    }
    return longest;
}

std::string scopeCommand(const std::string& arguments, const std::string& environment = "") {
    return "echo 'what was there before'; env " + environment + " " + shellQuoted(KRA64_SCOPE_PATH) + " " + arguments;
}

class ScopeTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("tmux -V >/dev/null 2>&1") != 0) FAIL() << "tmux is missing: scripts/setup.sh installs it";
    }
};

// The heading once frames arrive: a whole second has been measured.
bool showsFrames(const std::string& screen) {
    return screen.find("kra64-scope  net:") != std::string::npos && screen.find(" frames/s") != std::string::npos &&
           screen.find(" 0.0 frames/s") == std::string::npos;
}

TEST_F(ScopeTerminal, FitsEightyByTwentyFourAndFollowsTheKeys) {
    auto simulator = NetsimProcess::servingFreeAddresses(1);
    const std::string address = simulator->addresses()[0];
    const std::string recorded = temporaryPath("keys.csv");
    TerminalSession terminal(80, 24, scopeCommand("net:" + address + " --record " + shellQuoted(recorded)));
    ASSERT_TRUE(terminal.waitFor(showsFrames)) << terminal.capture();

    const std::string screen = terminal.capture();
    EXPECT_LE(longestLine(screen), 79u) << screen;
    EXPECT_LE(linesOf(screen).size(), 24u) << screen;
    EXPECT_EQ(countOf(screen, "kra64-scope  net:" + address), 1) << screen;
    // Each matrix row has one sensor in brackets: the one the pins show.
    for (int row = 0; row < 8; ++row) {
        const std::string label = "\n r" + std::to_string(row) + " ";
        const std::size_t start = screen.find(label);
        ASSERT_NE(start, std::string::npos) << label << "\n" << screen;
        const std::string line = screen.substr(start + 1, screen.find('\n', start + 1) - start - 1);
        EXPECT_EQ(countOf(line, "["), 1) << line;
        EXPECT_EQ(line.find('['), 6u + 9u * static_cast<std::size_t>(row)) << line;
    }
    for (const char* label : {"    c0 ", "    c7", "\nsens ", "\nanalog ", "port1 0x", "counter "}) {
        EXPECT_NE(screen.find(label), std::string::npos) << label << "\n" << screen;
    }
    EXPECT_NE(screen.find(">   31<"), std::string::npos) << "column 0 chosen\n" << screen;
    EXPECT_NE(screen.find("keys: 0-7 column"), std::string::npos) << screen;
    // Colour blocks of the 256-colour palette.
    EXPECT_NE(terminal.capture(false, true).find("48;5;"), std::string::npos);
    EXPECT_EQ(countOf(terminal.capture(true), "kra64-scope  net:"), 1) << "redrawn in place";

    // Column 3 up twice, then down once: the device gets every change.
    terminal.keys("3 + + -");
    ASSERT_TRUE(terminal.waitForText(">   32<")) << terminal.capture();
    EXPECT_TRUE(simulator->waitFor("column 3 sensitivity 31 -> 32", 1, 20s)) << simulator->output();
    EXPECT_TRUE(simulator->waitFor("column 3 sensitivity 32 -> 33", 1, 20s)) << simulator->output();
    EXPECT_TRUE(simulator->waitFor("column 3 sensitivity 33 -> 32", 1, 20s)) << simulator->output();
    EXPECT_EQ(countOf(simulator->output(), "sensitivity"), 3) << "no other column changed\n" << simulator->output();
    terminal.keys("]");
    ASSERT_TRUE(terminal.waitForText(" 200   [ ]")) << terminal.capture();
    terminal.keys("[ [");
    ASSERT_TRUE(terminal.waitForText(" 50   [ ]")) << terminal.capture();

    terminal.keys("q");
    ASSERT_TRUE(terminal.waitForText("[ended with status 0]", true)) << terminal.capture(true);
    const std::string after = terminal.capture(true);
    EXPECT_EQ(countOf(after, "kra64-scope  net:"), 0) << "the view went with the alternate screen\n" << after;
    EXPECT_NE(after.find("what was there before"), std::string::npos) << after;
    EXPECT_TRUE(simulator->waitFor("stopped", 1, 20s)) << "acquisition stopped\n" << simulator->output();
    // What the run saw stays on the normal screen.
    EXPECT_NE(after.find(" frames (0 lost) in "), std::string::npos) << after;
    EXPECT_NE(after.find(" rows in " + recorded), std::string::npos) << after;

    // The recording shows the changes of column 3 in their order, and no
    // other column's. The keys came faster than frames: a sensitivity that
    // held for no frame is not in it.
    std::ifstream rows(recorded, std::ios::binary);
    std::string row;
    ASSERT_TRUE(std::getline(rows, row));
    std::vector<std::string> column3;
    for (; std::getline(rows, row);) {
        const std::string sensitivities = row.substr(row.size() - 24);
        ASSERT_EQ(sensitivities.substr(0, 10), ",31,31,31,") << row;
        ASSERT_EQ(sensitivities.substr(12), ",31,31,31,31") << row;
        if (column3.empty() || column3.back() != sensitivities.substr(10, 2))
            column3.push_back(sensitivities.substr(10, 2));
    }
    std::remove(recorded.c_str());
    const std::vector<std::string> changes = {"31", "32", "33", "32"};
    ASSERT_FALSE(column3.empty());
    EXPECT_EQ(column3.front(), "31");
    EXPECT_EQ(column3.back(), "32");
    auto next = changes.begin();
    for (const std::string& value : column3) {
        next = std::find(next, changes.end(), value);
        ASSERT_NE(next, changes.end()) << "out of order: " << value;
    }
}

TEST_F(ScopeTerminal, ALargeTerminalGetsTheLargeMapAndNoColourWithNoColor) {
    auto simulator = NetsimProcess::servingFreeAddresses(1, {"--pattern", "still"});
    TerminalSession terminal(160, 40, scopeCommand("net:" + simulator->addresses()[0], "NO_COLOR=1"));
    ASSERT_TRUE(terminal.waitFor(showsFrames)) << terminal.capture();

    const std::string screen = terminal.capture();
    EXPECT_LE(longestLine(screen), 159u) << screen;
    EXPECT_GT(longestLine(screen), 110u) << "the large layout\n" << screen;
    // Two screen lines per matrix row, values with two decimals, a wide
    // legend drawn with characters.
    EXPECT_EQ(linesOf(screen).size(), 24u) << screen;
    EXPECT_NE(screen.find("       c0 "), std::string::npos) << screen;
    EXPECT_NE(screen.find("scale 0     ....::::----====++++****####%%%%@@@@ 100"), std::string::npos) << screen;
    const std::string coloured = terminal.capture(false, true);
    EXPECT_EQ(coloured.find("\x1b["), std::string::npos) << "NO_COLOR: no escapes at all";
    // The still spot peaks in the middle: r3c3's value has two decimals.
    const std::vector<std::string> lines = linesOf(screen);
    const auto row3 =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("  r3 ", 0) == 0; });
    ASSERT_NE(row3, lines.end()) << screen;
    const std::size_t diagonal = row3->find('[');
    ASSERT_NE(diagonal, std::string::npos) << *row3;
    EXPECT_EQ(row3->at(diagonal + 9), ']') << *row3;
    EXPECT_EQ(row3->at(diagonal + 6), '.') << *row3;

    // Smaller: the compact layout, redrawn in place.
    terminal.resize(80, 24);
    ASSERT_TRUE(terminal.waitFor([](const std::string& shown) {
        return shown.find("scale 0   ..::--==++**##%%@@ 100") != std::string::npos && longestLine(shown) <= 79;
    })) << terminal.capture();
    EXPECT_EQ(countOf(terminal.capture(), "kra64-scope  net:"), 1) << terminal.capture();

    terminal.keys("Escape");
    ASSERT_TRUE(terminal.waitForText("[ended with status 0]", true)) << terminal.capture(true);
}

TEST_F(ScopeTerminal, AFailureStaysOnScreenUntilAKeyThenExitsNonZero) {
    const std::string address = unservedLoopbackAddress();
    TerminalSession terminal(80, 24, scopeCommand("net:" + address));
    const std::string text = "error: Connection to " + address + ":10001 refused.";
    ASSERT_TRUE(terminal.waitForText(text)) << terminal.capture();
    EXPECT_NE(terminal.capture().find("press a key to quit"), std::string::npos) << terminal.capture();
    EXPECT_NE(terminal.capture(false, true).find("31m"), std::string::npos) << "in red";
    // Still waiting: the view does not end by itself.
    EXPECT_EQ(terminal.capture(true).find("[ended"), std::string::npos);
    terminal.keys("x");
    ASSERT_TRUE(terminal.waitForText("[ended with status 1]", true)) << terminal.capture(true);
    // Its text stays on the normal screen too.
    EXPECT_NE(terminal.capture(true).find("kra64-scope: Connection to " + address + ":10001 refused."),
              std::string::npos)
        << terminal.capture(true);
}

TEST_F(ScopeTerminal, ALostDeviceIsShownWithTheModulesText) {
    auto simulator = NetsimProcess::servingFreeAddresses(1);
    TerminalSession terminal(80, 24, scopeCommand("net:" + simulator->addresses()[0]));
    ASSERT_TRUE(terminal.waitFor(showsFrames)) << terminal.capture();
    simulator->stop(SIGKILL);
    ASSERT_TRUE(terminal.waitForText("error: Connection to the device lost.")) << terminal.capture();
    EXPECT_NE(terminal.capture().find("kra64-scope  net:"), std::string::npos) << "the last frame stays";
    terminal.keys("q");
    ASSERT_TRUE(terminal.waitForText("[ended with status 1]", true)) << terminal.capture(true);
}

}  // namespace
