// kra64-host as a user runs it, against a scripted module: the order of the
// calls, stopping on signals, the project file, the CSV file, exit codes.
#include "child_process.h"
#include "eventually.h"
#include "netsim_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, so calls()
// reads as empty before the module has logged anything or after the log was removed.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits on '\n' with getline, so a final newline adds no empty last element.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each test gets its own callLog and outputPath from temporaryPath; TearDown removes them together
// with every scratch file, whether or not the host ever wrote them.
class HostProcessTest : public ::testing::Test {
protected:
    // kra64-host with the scripted module, the call log in callLog.
    std::unique_ptr<ChildProcess> host(std::vector<std::string> arguments, std::vector<std::string> environment = {}) {
        // The host binary and its --module option go first, so the test's own arguments follow
        // them; for example {"--steps", "1"} becomes KRA64_HOST_PATH --module SCRIPTED_MODULE_PATH
        // --steps 1.
        arguments.insert(arguments.begin(), {KRA64_HOST_PATH, "--module", SCRIPTED_MODULE_PATH});
        // The scripted module logs one line per entry-point call, such as "CSimStart a", to the
        // file this variable names; calls() and countOf read it back.
        environment.push_back("SCRIPTED_MODULE_LOG=" + callLog);
        return std::make_unique<ChildProcess>(arguments, environment, outputPath);
    }

    // Waits at most 20 s; on a timeout it records a failure and returns -1, which matches no
    // expected status, so a hung host fails the test instead of stalling it.
    int runHost(std::vector<std::string> arguments, std::vector<std::string> environment = {}) {
        auto process = host(std::move(arguments), std::move(environment));
        const std::optional<int> status = process->waitFor(20s);
        // Read after the wait so the text holds everything the host wrote up to its end.
        output = process->output();
        EXPECT_TRUE(status.has_value()) << "kra64-host did not end:\n" << output;
        return status.value_or(-1);
    }

    std::vector<std::string> calls() const { return linesOf(readFile(callLog)); }

    // A file the test makes, removed at its end.
    std::string scratch(const std::string& name) {
        // Only registers the path for removal; the test itself creates the file, or lets the host
        // create it.
        scratchFiles.push_back(temporaryPath(name));
        return scratchFiles.back();
    }

    void TearDown() override {
        // std::remove fails quietly on a missing file, and that result is ignored.
        for (const std::string& path : scratchFiles) std::remove(path.c_str());
        std::remove(callLog.c_str());
        std::remove(outputPath.c_str());
    }

    std::vector<std::string> scratchFiles;

    const std::string callLog = temporaryPath("calls.log");
    const std::string outputPath = temporaryPath("host.out");
    std::string output;
};

// Two components and two steps give all starts in component order, then one CCalculateEx per
// component per step in that order, then all stops; --quiet leaves the output empty.
TEST_F(HostProcessTest, StartsStepsAndStopsEveryComponentInTheHostsOrder) {
    EXPECT_EQ(runHost({"--component", "net:a", "--component", "net:b", "--steps", "2", "--rate", "100", "--quiet"}), 0)
        << output;
    const std::vector<std::string> expected{"CSimStart a",    "CSimStart b",    "CCalculateEx a", "CCalculateEx b",
                                            "CCalculateEx a", "CCalculateEx b", "CSimStop a",     "CSimStop b"};
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(output, "");
}

TEST_F(HostProcessTest, ASignalEndsTheRunWithCSimStopForEveryComponent) {
    // Both signals must behave alike; the log is removed first so that the counts and the last
    // lines come from this run alone.
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        std::remove(callLog.c_str());
        auto process = host({"--component", "net:a", "--component", "net:b", "--rate", "50"});
        // Waits for three steps of b, so that the signal arrives while the run is stepping, not
        // while it is starting.
        ASSERT_TRUE(eventually([&] { return countOf(readFile(callLog), "CCalculateEx b") >= 3; }));
        process->signal(signal);
        const std::optional<int> status = process->waitFor(5s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0) << process->output();
        const std::vector<std::string> log = calls();
        ASSERT_GE(log.size(), 4u);
        // The last two lines are the stops in component order, and a count of two shows that no
        // component was stopped twice.
        EXPECT_EQ(log[log.size() - 2], "CSimStop a");
        EXPECT_EQ(log.back(), "CSimStop b");
        EXPECT_EQ(countOf(readFile(callLog), "CSimStop"), 2);
        EXPECT_NE(process->output().find("(stopped)"), std::string::npos) << process->output();
    }
}

// The first run saves both components to the project file; the second run gives no --component and
// still starts "first" and "second", so each name is started twice across the two runs.
TEST_F(HostProcessTest, ASecondRunReusesTheSavedBlocks) {
    const std::string project = scratch("saved.kra64proj");
    ASSERT_EQ(runHost({"--project", project, "--component", "net:first", "--component", "net:second", "--steps", "1",
                       "--quiet"}),
              0)
        << output;
    ASSERT_EQ(runHost({"--project", project, "--steps", "1", "--quiet"}), 0) << output;
    EXPECT_EQ(countOf(readFile(callLog), "CSimStart first"), 2);
    EXPECT_EQ(countOf(readFile(callLog), "CSimStart second"), 2);

    // The module counted its starts in each block; the count survived.
    const std::string text = readFile(project);
    // rfind with position 0 tests a prefix: the header line, then "blocks 2 1024", then "block 0".
    EXPECT_EQ(text.rfind("kra64-host project 1\nblocks 2 1024\nblock 0\n", 0), 0u) << text;
    // A third run with --component and --steps 0 lists only component [0] in its output, with no
    // [1].
    ASSERT_EQ(runHost({"--project", project, "--component", "net:first", "--steps", "0"}), 0) << output;
    EXPECT_NE(output.find("[0] net first"), std::string::npos) << output;
    EXPECT_EQ(output.find("[1]"), std::string::npos) << output;
}

// One header row plus one row per step per component: 1 + 3 * 2 = 7 rows.
TEST_F(HostProcessTest, ACsvFileHoldsEveryStepOfEveryComponent) {
    const std::string csv = scratch("steps.csv");
    ASSERT_EQ(runHost({"--component", "net:a", "--component", "net:fail", "--steps", "3", "--rate", "100", "--csv", csv,
                       "--average", "4", "--sens", "2=40", "--quiet"}),
              0)
        << output;
    const std::vector<std::string> rows = linesOf(readFile(csv));
    ASSERT_EQ(rows.size(), 1u + 3 * 2);
    EXPECT_EQ(rows[0],
              "time,step,component,connection,Average,Sens 0,Sens 1,Sens 2,Sens 3,Sens 4,Sens 5,Sens 6,Sens 7,"
              "Sensor 0,Sensor 1,Sensor 2,Sensor 3,Sensor 4,Sensor 5,Sensor 6,Sensor 7,HasError,$Error");
    // Step 3 of the failing component: outputs 3, 3.1, ... and the error.
    const std::string last = rows.back();
    // Step 3, component index 1, Average 4, Sens 2 = 40 from "--sens 2=40" and 31 elsewhere, then
    // the scripted outputs step + j / 10 for Sensor j (3, 3.1 ... 3.7), HasError 5 and the error
    // text.
    EXPECT_NE(last.find(",3,1,net fail,4,31,31,40,31,31,31,31,31,3,3.1,3.2,3.3,3.4,3.5,3.6,3.7,5,scripted failure"),
              std::string::npos)
        << last;
    // The first data row is step 1 of component 0.
    EXPECT_NE(rows[1].find(",1,0,net a,4,"), std::string::npos) << rows[1];
    // Times in fixed point: the first step comes a few microseconds in.
    EXPECT_EQ(rows[1].rfind("0.0000", 0), 0u) << rows[1];
    // The time field, up to the first comma, holds no exponent.
    EXPECT_EQ(rows[1].substr(0, rows[1].find(',')).find('e'), std::string::npos) << rows[1];
}

// The statuses, as the cases show: 0 success, 1 a component error under --fail-on-error while
// another ran, 2 usage, 3 a file or module that cannot be loaded or written, 5 a failed start, 6
// no component ran. A failed start gives 5 even when another component ran, without
// --fail-on-error.
TEST_F(HostProcessTest, ExitCodesTellUsageLoadAndComponentErrorsApart) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const std::vector<Case> cases{
        {{"--help"}, 0},
        {{"--component", "net:a", "--steps", "1", "--quiet"}, 0},
        // A run in which no component ran is a failure; one that ran is not.
        {{"--component", "net:fail", "--steps", "1", "--quiet"}, 6},
        {{"--component", "net:fail", "--steps", "1", "--quiet", "--fail-on-error"}, 6},
        {{"--component", "net:a", "--component", "net:fail", "--steps", "1", "--quiet"}, 0},
        {{"--component", "net:a", "--component", "net:fail", "--steps", "1", "--quiet", "--fail-on-error"}, 1},
        {{"--component", "net:a", "--steps", "1", "--quiet", "--fail-on-error"}, 0},
        {{"--component", "net:a", "--component", "net:startfail", "--steps", "1", "--quiet"}, 5},
        {{"--component", "net:startfail", "--steps", "1", "--quiet", "--fail-on-error"}, 5},
        {{"--component", "net:a", "--steps", "1", "--quiet", "--plot", "/nonexistent/folder/run.svg"}, 3},
        {{"--component", "usb", "--plot"}, 2},
        {{"--component", "usb", "--duration", "1e8"}, 2},
        {{}, 2},
        {{"--component", "serial"}, 2},
        {{"--component", "usb", "--rate", "0"}, 2},
        {{"--component", "usb", "--sens", "8=1"}, 2},
        {{"--component", "usb", "--bogus"}, 2},
        {{"--component", "usb", "--steps"}, 2},
        {{"--component", "usb", "--quiet=yes"}, 2},
        {{"--component", "usb", "--steps", "1", "--module", "/nonexistent/libkra64.so"}, 3},
        {{"--component", "usb", "--steps", "1", "--csv", "/nonexistent/folder/steps.csv"}, 3},
    };
    // The arguments are joined into one trace line so that a failing case names itself.
    for (const Case& c : cases) {
        std::string text;
        for (const std::string& argument : c.arguments) text += argument + " ";
        SCOPED_TRACE(text);
        EXPECT_EQ(runHost(c.arguments), c.status) << output;
    }
}

// The start failure is printed even under --quiet, and the second line of its text is indented by
// four spaces.
TEST_F(HostProcessTest, AFailedStartIsReportedWithItsTextAlsoWhenQuiet) {
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        std::vector<std::string> arguments{"--component", "net:a", "--component", "net:startfail", "--steps", "3"};
        if (quiet) arguments.push_back("--quiet");
        // Status 5, though component [0] ran every step.
        EXPECT_EQ(runHost(arguments), 5) << output;
        EXPECT_NE(
            output.find("kra64-host: component [1] net startfail failed to start: \"scripted start\n    failure\""),
            std::string::npos)
            << output;
        // The component that started is not reported as failed.
        EXPECT_EQ(output.find("component [0] net a failed"), std::string::npos) << output;
        // The run went on as the host's does, and stopped both.
        EXPECT_EQ(countOf(readFile(callLog), "CSimStop"), 2 * (quiet ? 2 : 1));
    }
}

// Every status from 0 to 6 and 130 must start a help line after two spaces, and no line may pass
// 80 columns.
TEST_F(HostProcessTest, TheHelpNamesEveryExitStatus) {
    ASSERT_EQ(runHost({"--help"}), 0);
    for (const char* status :
         {"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  ", "\n  4  ", "\n  5  ", "\n  6  ", "\n  130  "}) {
        EXPECT_NE(output.find(status), std::string::npos) << status << "\n" << output;
    }
    for (const std::string& line : linesOf(output)) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_NE(output.find("--duration SECONDS"), std::string::npos);
    // The texts of the component forms start in one column.
    std::vector<std::size_t> columns;
    for (const std::string& line : linesOf(output)) {
        // For each line that starts with "  --component ", the column of the first non-space after
        // the next run of two spaces is where its description begins; all four must match.
        if (line.rfind("  --component ", 0) == 0) columns.push_back(line.find_first_not_of(' ', line.find("  ", 2)));
    }
    ASSERT_EQ(columns.size(), 4u) << output;
    for (std::size_t column : columns) EXPECT_EQ(column, columns[0]) << output;
}

// Two failing components: a failed start yields 5 and outranks 6; with two step failures the host
// returns 6 and says that no component ran.
TEST_F(HostProcessTest, ARunInWhichNoComponentRanSaysSoAlsoWhenQuiet) {
    EXPECT_EQ(runHost({"--component", "net:fail", "--component", "net:startfail", "--steps", "2", "--quiet"}), 5)
        << output;
    EXPECT_EQ(runHost({"--component", "net:fail", "--component", "net:fail", "--steps", "2", "--quiet"}), 6) << output;
    EXPECT_NE(output.find("kra64-host: no component ran: each one ended with \"HasError\" set\n"), std::string::npos)
        << output;
}

// With --print-every 10 and only 3 steps, the output ends with the summary; every line from "3
// steps in" on must fit in 80 columns.
TEST_F(HostProcessTest, TheSummaryFitsEightyColumns) {
    const std::string longAddress = "a-device-whose-name-is-long-enough-to-fill-most-of-the-line";
    ASSERT_EQ(runHost({"--component", "net:fail", "--component", "net:" + longAddress, "--steps", "3", "--rate", "100",
                       "--print-every", "10"}),
              0)
        << output;
    const std::size_t summary = output.find("kra64-host: 3 steps in ");
    ASSERT_NE(summary, std::string::npos) << output;
    const std::vector<std::string> lines = linesOf(output.substr(summary));
    ASSERT_GE(lines.size(), 4u) << output;
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
    // The long one goes on, indented, with every word.
    EXPECT_NE(output.find("  [1] net " + longAddress + ":\n      HasError 0.0 \"\""), std::string::npos) << output;
}

// The usage error spells out the accepted range; 1e8 is rejected as well in the exit-code cases.
TEST_F(HostProcessTest, RangesInUsageErrorsAreWrittenOut) {
    EXPECT_EQ(runHost({"--component", "usb", "--duration", "-1"}), 2);
    EXPECT_NE(output.find("expected a number from 0 to 10000000"), std::string::npos) << output;
}

TEST_F(HostProcessTest, RepeatedSignalsWhileStoppingStillStopEveryComponent) {
    // Every CSimStop is held until the test releases it: the signals come
    // while the first one runs.
    const std::string release = scratch("release");
    auto process = host({"--component", "net:a", "--component", "net:b", "--component", "net:c", "--rate", "50"},
                        {"SCRIPTED_MODULE_HOLD=CSimStop", "SCRIPTED_MODULE_RELEASE=" + release});
    ASSERT_TRUE(eventually([&] { return countOf(readFile(callLog), "CCalculateEx c") >= 2; }));
    process->signal(SIGINT);
    // Three components stepping under a sanitizer on a loaded machine: more
    // time than one step takes.
    ASSERT_TRUE(eventually([&] { return countOf(readFile(callLog), "CSimStop a") == 1; }, 60s))
        << process->output() << readFile(callLog);
    // Three more signals arrive while the first CSimStop is held.
    process->signal(SIGINT);
    process->signal(SIGTERM);
    process->signal(SIGINT);
    // b has not been stopped, so the host is still waiting inside the held stop and has not
    // skipped ahead to the next component.
    EXPECT_EQ(countOf(readFile(callLog), "CSimStop b"), 0) << "the first stop was still held";
    // Creating the release file lets the held calls return.
    std::ofstream(release) << "go\n";
    const std::optional<int> status = process->waitFor(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << process->output();
    const std::vector<std::string> log = calls();
    ASSERT_GE(log.size(), 3u);
    // The last three lines are the stops in component order: the extra signals neither ended the
    // process nor skipped a stop, and the status is still 0.
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
              (std::vector<std::string>{"CSimStop a", "CSimStop b", "CSimStop c"}));
    EXPECT_NE(process->output().find("stopping every component"), std::string::npos) << process->output();
}

// SCRIPTED_MODULE_HANG keeps CSimStop from returning. After the first stop begins, SIGINT is sent
// every 100 ms until the host gives up, for at most 30 s. It must end with 130 and say that
// stopping took more than 3 s.
TEST_F(HostProcessTest, OnlyASignalAfterAHungStopEndsTheProcessAtOnce) {
    auto process =
        host({"--component", "net:a", "--component", "net:b", "--rate", "50"}, {"SCRIPTED_MODULE_HANG=CSimStop"});
    ASSERT_TRUE(eventually([&] { return countOf(readFile(callLog), "CCalculateEx b") >= 2; }));
    process->signal(SIGINT);
    // Three components stepping under a sanitizer on a loaded machine: more
    // time than one step takes.
    ASSERT_TRUE(eventually([&] { return countOf(readFile(callLog), "CSimStop a") == 1; }, 60s))
        << process->output() << readFile(callLog);
    // Asked again and again until the process gives up on the stop.
    std::optional<int> status;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!status && std::chrono::steady_clock::now() < deadline) {
        process->signal(SIGINT);
        status = process->waitFor(100ms);
    }
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 130);
    EXPECT_NE(process->output().find("stopping has taken more than 3 s; ending at once"), std::string::npos)
        << process->output();
}

// The picture stays in the build folder to be looked at:
// tests/hostsim/kra64-host-plot.svg and .png.
TEST_F(HostProcessTest, APlotShowsTheSensorsTheErrorPeriodsAndTheErrorTexts) {
    // Removed first, so that a picture left by an earlier run cannot pass the checks below.
    const std::string svg = std::string(PLOT_OUTPUT_FOLDER) + "/kra64-host-plot.svg";
    const std::string png = std::string(PLOT_OUTPUT_FOLDER) + "/kra64-host-plot.png";
    std::remove(svg.c_str());
    std::remove(png.c_str());
    ASSERT_EQ(runHost({"--component", "net:wave", "--component", "net:fail", "--component", "net:a", "--steps", "60",
                       "--rate", "100", "--plot", svg, "--quiet"}),
              0)
        << output;
    const std::string picture = readFile(svg);
    ASSERT_EQ(picture.rfind("<?xml", 0), 0u) << picture.substr(0, 200);
    // Three panels of 8 sensor lines each: 24 polylines.
    EXPECT_EQ(countOf(picture, "<g id=\"component-"), 3);
    EXPECT_EQ(countOf(picture, "<polyline class=\"sensor-"), 3 * 8);
    // "wave" fails in steps 11 to 20 and 51 to 60, "fail" throughout.
    const auto panel = [&](int index) {
        // A panel runs from its own group tag to the first "</g>" after it.
        const std::size_t begin = picture.find("<g id=\"component-" + std::to_string(index) + "\"");
        return picture.substr(begin, picture.find("</g>", begin) - begin);
    };
    // "wave" has two error periods, each labelled once with its text; "fail" has one period for
    // the whole run; "a" matches no class starting "error-".
    EXPECT_EQ(countOf(panel(0), "class=\"error-period\""), 2);
    EXPECT_EQ(countOf(panel(0), "scripted intermittent failure"), 2);
    EXPECT_EQ(countOf(panel(1), "class=\"error-period\""), 1);
    EXPECT_EQ(countOf(panel(1), "scripted failure"), 1);
    EXPECT_EQ(countOf(panel(2), "class=\"error-"), 0);
    EXPECT_NE(panel(0).find("[0] net wave"), std::string::npos);

    // A renderer reads it.
    ChildProcess render({"/usr/bin/rsvg-convert", "-o", png, svg}, {}, temporaryPath("rsvg.out"));
    const std::optional<int> status = render.waitFor(60s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << render.output();
    const std::string image = readFile(png);
    ASSERT_GT(image.size(), 1000u);
    EXPECT_EQ(image.substr(1, 3), "PNG");
}

TEST_F(HostProcessTest, AMalformedProjectIsALoadErrorAndStaysUntouched) {
    const std::string project = scratch("broken.kra64proj");
    {
        std::ofstream out(project);
        out << "kra64-host project 1\nblocks 1 1024\nblock 0\nzz\n";
    }
    // Status 3 names the line, the file keeps its bytes, and no module call was made, so the log
    // is empty.
    EXPECT_EQ(runHost({"--project", project, "--steps", "1"}), 3);
    EXPECT_NE(output.find("line 4"), std::string::npos) << output;
    EXPECT_EQ(readFile(project), "kra64-host project 1\nblocks 1 1024\nblock 0\nzz\n");
    EXPECT_TRUE(calls().empty());
}

TEST_F(HostProcessTest, AModuleCallThatDoesNotReturnEndsTheProcess) {
    // CCalculateEx never returns; with --call-timeout 0.5 the host must end with status 4 and name
    // the call and the component index.
    auto process =
        host({"--component", "net:a", "--call-timeout", "0.5", "--quiet"}, {"SCRIPTED_MODULE_HANG=CCalculateEx"});
    const std::optional<int> status = process->waitFor(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 4);
    EXPECT_NE(process->output().find("CCalculateEx of component 0 has not returned"), std::string::npos)
        << process->output();
}

TEST_F(HostProcessTest, LinesShowThePinsEveryInterval) {
    // 10 steps at 20 Hz take about 0.5 s, and with one component that fails in every step the
    // status is 6.
    ASSERT_EQ(runHost({"--component", "net:fail", "--steps", "10", "--rate", "20", "--print-every", "0.2"}), 6);
    // One line in each interval of 0.2 s that holds a step, and one for the
    // last step: judged by the times the lines show (rounded to 0.01 s), so
    // that a busy machine, which makes the run longer, changes nothing.
    struct Line {
        double seconds;
        int step;
    };
    std::vector<Line> lines;
    // The first match may be at the start of the output; each later one follows a newline, which
    // at++ skips.
    for (std::size_t at = output.find("t="); at != std::string::npos; at = output.find("\nt=", at + 1)) {
        if (output[at] == '\n') ++at;
        Line line{};
        if (std::sscanf(output.c_str() + at, "t=%lf step=%d [0] net fail |", &line.seconds, &line.step) == 2)
            lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 2u) << output;
    EXPECT_NE(output.find("kra64-host: 10 steps in "), std::string::npos) << output;
    EXPECT_EQ(lines.front().step, 1) << output;
    EXPECT_EQ(lines.back().step, 10) << output;
    // i + 1 < size leaves out the last line: the last step is always printed, so it may share an
    // interval with the line before it.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const Line& before = lines[i - 1];
        const Line& line = lines[i];
        EXPECT_GT(line.step, before.step) << output;
        // Not both surely inside one interval.
        EXPECT_LT(std::floor((before.seconds - 0.005) / 0.2), std::floor((line.seconds + 0.005) / 0.2))
            << "two lines in one interval: t=" << before.seconds << " and t=" << line.seconds << "\n"
            << output;
    }
    EXPECT_NE(output.find("step=10 [0] net fail | 10.00 10.10"), std::string::npos) << output;
    // Step 1 shows 1.00 to 1.70 (step + j / 10), HasError 5.0 and the error text.
    EXPECT_NE(output.find("t=0.00 step=1 [0] net fail | 1.00 1.10 1.20 1.30 1.40 1.50 1.60 1.70 | HasError 5.0 | "
                          "$Error \"scripted failure\""),
              std::string::npos)
        << output;
    // The header names the counts and the first names of the pins.
    EXPECT_NE(output.find("9 inputs: \"Average\", \"Sens 0\""), std::string::npos) << output;
    EXPECT_NE(output.find("10 outputs: \"Sensor 0\""), std::string::npos) << output;
}

// kra64-host on a terminal of its own: what it drew, until it ended.
std::string runOnTerminal(const std::vector<std::string>& arguments, const std::string& callLog) {
    std::vector<std::string> texts{KRA64_HOST_PATH, "--module", SCRIPTED_MODULE_PATH};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers point into texts, which lives until the function returns, past execv.
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    // Built before the fork, because putenv keeps the pointer rather than a copy, and the child
    // then only calls putenv and execv.
    std::string logSetting = "SCRIPTED_MODULE_LOG=" + callLog;
    std::string noColour = "NO_COLOR=1";

    int terminal = -1;
    winsize size{};
    // 132 columns make the full bar 60 characters wide, as checked below.
    size.ws_row = 50;
    size.ws_col = 132;
    // The parent gets the terminal's master side in terminal; the child runs with the other side
    // as its terminal.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    if (child == 0) {
        ::putenv(logSetting.data());
        ::putenv(noColour.data());
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    EXPECT_GT(child, 0);
    std::string screen;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Reads until the child closes the terminal or 20 s pass; the 100 ms poll lets the deadline be
    // checked while nothing is drawn.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t count = ::read(terminal, buffer, sizeof buffer);
        if (count <= 0) break;  // EIO once the child has closed the terminal
        screen.append(buffer, static_cast<std::size_t>(count));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    // The host must have ended normally with status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    return screen;
}

TEST_F(HostProcessTest, OnATerminalTheTableIsRedrawnInPlace) {
    const std::string screen =
        runOnTerminal({"--component", "net:a", "--component", "net:fail", "--steps", "8", "--rate", "20"}, callLog);
    // Drawn on the alternate screen, which is left at the end; every line
    // at its own place, never by scrolling.
    EXPECT_EQ(countOf(screen, "\x1b[?1049h"), 1) << screen;
    // One entry and one exit of the alternate screen, and the table's first line is placed at row
    // 1, column 1 only after the entry.
    EXPECT_EQ(countOf(screen, "\x1b[?1049l"), 1) << screen;
    EXPECT_LT(screen.find("\x1b[?1049h"), screen.find("\x1b[1;1Hkra64-host   step")) << screen;
    EXPECT_NE(screen.find("[1] net fail"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Sens 0..Sens 7: 31 31 31 31 31 31 31 31"), std::string::npos) << screen;
    // Sensor 7 is the largest value, the full scale: its bar is full, 60
    // wide on 132 columns.
    EXPECT_NE(screen.find(".70  |" + std::string(60, '#') + "|"), std::string::npos) << screen;
    EXPECT_NE(screen.find("full scale "), std::string::npos) << screen;
    EXPECT_NE(screen.find("$Error      \"scripted failure\""), std::string::npos) << screen;
    // What stays on the normal screen.
    const std::string after = screen.substr(screen.find("\x1b[?1049l"));
    EXPECT_NE(after.find("kra64-host: the last values, step 8"), std::string::npos) << after;
    EXPECT_NE(after.find("kra64-host: 8 steps"), std::string::npos) << after;
}

}  // namespace
