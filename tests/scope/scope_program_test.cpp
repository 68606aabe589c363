// kra64-scope as users run it, against kra64-netsim: summary lines, the
// module's failure texts, the recording and its replay (down to the module's
// pins), the picture, and files it cannot write.
#include "child_process.h"
#include "eventually.h"
#include "netsim_process.h"

#include "host/pin_values.h"
#include "hostsim/component.h"
#include "hostsim/component_setup.h"
#include "hostsim/module_library.h"
#include "recording/recording_format.h"
#include "simulator/device_layout.h"
#include "simulator/frame_replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Generous: sanitizer builds on a loaded two-core machine are slow.
constexpr auto runLimit = 60s;

const hostsim::EntryPoints& module() {
    // Never unloaded: a memory checker at exit still finds the module's code.
    static const hostsim::ModuleLibrary* library = new hostsim::ModuleLibrary(KRA64_MODULE_PATH);
    return library->entryPoints();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// One run of kra64-scope to its end; output and error together.
struct ScopeResult {
    int status = -1;
    std::string output;
};

ScopeResult runScope(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
    const std::string log = temporaryPath("scope.out");
    std::vector<std::string> command = {KRA64_SCOPE_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ScopeResult result;
    {
        ChildProcess scope(command, environment, log);
        result.status = scope.waitFor(runLimit).value_or(-1);
        result.output = scope.output();
    }
    std::remove(log.c_str());
    return result;
}

// A run of kra64-scope without a duration, stopped by SIGINT once `done`
// holds (or after the limit); output and error together.
ScopeResult runScopeUntil(const std::vector<std::string>& arguments, const std::function<bool()>& done) {
    const std::string log = temporaryPath("scope.out");
    std::vector<std::string> command = {KRA64_SCOPE_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ScopeResult result;
    {
        ChildProcess scope(command, {}, log);
        const bool reached = eventually(done, runLimit);
        scope.signal(SIGINT);
        result.status = scope.waitFor(runLimit).value_or(-1);
        result.output = scope.output();
        if (!reached) result.output += "\n(the test's condition never held)";
    }
    std::remove(log.c_str());
    return result;
}

// A run that records until the recording holds `rows` frames, however long
// the device took to open, and is then stopped as Ctrl-C stops it.
ScopeResult runScopeRecording(std::vector<std::string> arguments, const std::string& recording, std::size_t rows) {
    arguments.insert(arguments.end(), {"--record", recording});
    return runScopeUntil(arguments, [&] {
        const std::string text = fileText(recording);
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) > rows;
    });
}

// A component placed in the host, stepped as the host steps it.
class Placed {
public:
    Placed(const std::string& setup, int average) {
        hostsim::UserBlock block;
        hostsim::ComponentSetup::parse(setup).applyTo(block);
        pins = std::make_unique<hostsim::Component>(module(), std::move(block));
        pins->setAverage(average);
        pins->start();
    }
    ~Placed() { pins->stop(); }

    hostsim::Component& operator*() { return *pins; }
    hostsim::Component* operator->() { return pins.get(); }

    // Steps every 20 ms until the condition holds; false after the limit.
    bool stepUntil(const std::function<bool(const hostsim::Component&)>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + runLimit;
        for (;;) {
            pins->step();
            if (condition(*pins)) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
    }

private:
    std::unique_ptr<hostsim::Component> pins;
};

class ScopeProgram : public ::testing::Test {
protected:
    void TearDown() override {
        for (const std::string& file : files) std::remove(file.c_str());
    }

    std::string file(const std::string& name) {
        files.push_back(temporaryPath(name));
        return files.back();
    }

    std::vector<std::string> files;
};

TEST_F(ScopeProgram, WithoutATerminalPrintsOneSummaryLinePerSecondThenTheRun) {
    auto simulator = NetsimProcess::servingFreeAddresses(1);
    const std::string source = "net:" + simulator->addresses()[0];
    const ScopeResult run = runScope({source, "--duration", "3.5"});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::string> lines = linesOf(run.output);
    ASSERT_GE(lines.size(), 2u) << run.output;
    // The run's line comes last; before it, a line per second measured.
    const std::string last = lines.back();
    lines.pop_back();
    EXPECT_EQ(last.rfind("kra64-scope: ", 0), 0u) << last;
    EXPECT_NE(last.find(" frames (0 lost) in "), std::string::npos) << last;
    EXPECT_EQ(last.substr(last.size() - source.size() - 8), " s from " + source) << last;
    EXPECT_LE(lines.size(), 3u) << run.output;
    double seconds = 0.0;
    for (const std::string& line : lines) {
        EXPECT_GT(std::atof(line.c_str()), seconds) << line;
        seconds = std::atof(line.c_str());
        EXPECT_EQ(line.find(" s  frames "), 7u) << line;
        EXPECT_NE(line.find(" peak "), std::string::npos) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << "no escapes without a terminal";
    }
    for (const std::string& line : linesOf(run.output)) EXPECT_LE(line.size(), 80u) << line;
}

// The scope fails where the module fails, with the module's text on its
// error pins, and exits non-zero.
TEST_F(ScopeProgram, FailsWithTheModulesTexts) {
    auto simulator = NetsimProcess::servingFreeAddresses(1);
    const std::string unserved = unservedLoopbackAddress();
    struct Case {
        std::string setup;
        const char* usbDevices;
    };
    const std::vector<Case> cases = {
        {"net:" + unserved, "1"},  // refused
        {"net:1.2.3:4", "1"},      // a colon of its own
        {"net:999.0.0.1", "1"},    // the library refuses the host
        {"net:localhost", "1"},   {"usb", "0"}, {"usb", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup + " with " + c.usbDevices + " USB devices");
        std::string moduleText;
        {
            setenv("TAVOKRA_SIM_USB_DEVICES", c.usbDevices, 1);
            Placed placed(c.setup, 1);
            ASSERT_TRUE(placed.stepUntil([](const hostsim::Component& pins) { return pins.hasError() != 0.0; }));
            moduleText = placed->errorText();
            unsetenv("TAVOKRA_SIM_USB_DEVICES");
        }
        ASSERT_FALSE(moduleText.empty());
        const ScopeResult run =
            runScope({c.setup, "--duration", "2"}, {std::string("TAVOKRA_SIM_USB_DEVICES=") + c.usbDevices});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "kra64-scope: " + moduleText + "\n");
    }
}

TEST_F(ScopeProgram, UsageErrorsAndUnwritableFilesHaveTheirOwnStatus) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> usage = {
        {{}, "no DEVICE given (usb or net:ADDRESS)"},
        {{"net:"}, "the device is \"usb\" or \"net:ADDRESS\", not \"net:\""},
        {{"USB"}, "the device is \"usb\" or \"net:ADDRESS\", not \"USB\""},
        {{"usb", "--duration", "-1"}, "--duration needs a number of seconds above 0, not \"-1\""},
        {{"usb", "--duration", ""}, "--duration needs a number of seconds above 0, not \"\""},
        {{"usb", "--duration", "inf"}, "--duration needs a number of seconds above 0, not \"inf\""},
        {{"usb", "--record"}, "--record needs a value"},
        {{"usb", "--bogus"}, "unknown option --bogus"},
        {{"usb", "--batch=yes"}, "--batch takes no value"},
        {{"usb", "net:10.0.0.7"}, "unexpected argument net:10.0.0.7"},
    };
    for (const auto& [arguments, text] : usage) {
        const ScopeResult run = runScope(arguments);
        EXPECT_EQ(run.status, 2) << text;
        EXPECT_EQ(run.output, "kra64-scope: " + text + "\nTry 'kra64-scope --help'.\n");
    }
    const ScopeResult help = runScope({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("\"stuck\" when its reading never changed"), std::string::npos) << help.output;
    for (const std::string& line : linesOf(help.output)) EXPECT_LE(line.size(), 80u) << line;

    const std::string folder = "/nonexistent-folder/";
    ScopeResult run = runScope({"usb", "--duration", "1", "--record", folder + "a.csv"});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.output.find("cannot write " + folder + "a.csv"), std::string::npos) << run.output;
    run = runScope({"usb", "--duration", "1", "--plot", folder + "a.svg"});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.output.find("cannot write " + folder + "a.svg"), std::string::npos) << run.output;
}

// The recording's frames, in the read layout of the simulator.
struct RecordedFrames {
    explicit RecordedFrames(const std::string& path) : replay(TavoKraSim::FrameReplay::load(path)) {}

    float sensor(std::size_t frame, int k) const {
        float floats[TavoKraSim::floatsPerFrame];
        int32_t integers[TavoKraSim::integersPerFrame];
        replay.generate(static_cast<int64_t>(frame), floats, integers);
        return floats[TavoKraSim::analogInputCount + k];
    }

    // Sensor output j of a module averaging frames first ... last, as the
    // module's store averages them: in single precision, newest first.
    double pin(std::size_t last, int count, int j) const {
        float sum = 0.0f;
        for (int i = 0; i < count; ++i) sum += sensor(last - static_cast<std::size_t>(i), j * 9) / 2.5f;
        return scaleReading(sum / static_cast<float>(count));
    }

    TavoKraSim::FrameReplay replay;
};

TEST_F(ScopeProgram, ARecordingReplayedGivesTheModulesPinsTheRecordedValues) {
    const std::string recorded = file("recorded.csv");
    {
        auto original = NetsimProcess::servingFreeAddresses(1, {"--pattern", "spot", "--seed", "7"});
        const ScopeResult run = runScopeRecording({"net:" + original->addresses()[0]}, recorded, 300);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("no sensor looks dead or stuck"), std::string::npos) << run.output;
    }
    const RecordedFrames frames(recorded);
    const std::size_t n = frames.replay.frames();
    ASSERT_GT(n, 40u) << "enough frames for the windows below to move on";

    auto replaying = NetsimProcess::servingFreeAddresses(1, {"--replay", recorded});
    ASSERT_TRUE(replaying->waitFor("replay of " + recorded + ", " + std::to_string(n) + " frames", 1, 20s))
        << replaying->output();

    // The module's pins, stepped as the host steps them, each step
    // averaging the newest `average` frames: once the store holds `average`
    // frames, every step's eight values are those of one window of
    // `average` consecutive recorded frames, averaged as the module does,
    // bit for bit; no other window gives them; and the windows move on with
    // the recording.
    for (int average : {1, 5}) {
        SCOPED_TRACE("Average " + std::to_string(average));
        const auto windowsOf = [&](const hostsim::Component& pins) {
            std::vector<std::size_t> matches;
            for (std::size_t last = static_cast<std::size_t>(average - 1); last < n; ++last) {
                bool all = true;
                for (int j = 0; j < 8 && all; ++j) all = pins.sensor(j) == frames.pin(last, average, j);
                if (all) matches.push_back(last);
            }
            return matches;
        };
        Placed placed("net:" + replaying->addresses()[0], average);
        ASSERT_TRUE(placed.stepUntil(
            [&](const hostsim::Component& pins) { return pins.hasError() != 0.0 || !windowsOf(pins).empty(); }));
        ASSERT_EQ(placed->hasError(), 0.0) << placed->errorText();
        std::set<std::size_t> windows;
        int steps = 0;
        ASSERT_TRUE(placed.stepUntil([&](const hostsim::Component& pins) {
            ++steps;
            const std::vector<std::size_t> matches = windowsOf(pins);
            EXPECT_EQ(pins.hasError(), 0.0) << pins.errorText();
            EXPECT_EQ(matches.size(), 1u) << "step " << steps << ": pin 0 " << pins.sensor(0);
            if (matches.size() == 1) windows.insert(matches.front());
            return windows.size() >= 20 || ::testing::Test::HasFailure();
        })) << "the pins follow the replay";
        ASSERT_FALSE(::testing::Test::HasFailure());
    }
}

TEST_F(ScopeProgram, ARecordingOfTheReplayHoldsTheRecordedRows) {
    const std::string recorded = file("first.csv");
    const std::string again = file("again.csv");
    {
        auto original = NetsimProcess::servingFreeAddresses(1, {"--pattern", "ripple"});
        ASSERT_EQ(runScopeRecording({"net:" + original->addresses()[0]}, recorded, 150).status, 0);
    }
    auto replaying = NetsimProcess::servingFreeAddresses(1, {"--replay", recorded});
    ASSERT_EQ(runScopeRecording({"net:" + replaying->addresses()[0]}, again, 100).status, 0);

    const std::vector<std::string> first = linesOf(fileText(recorded));
    const std::vector<std::string> second = linesOf(fileText(again));
    ASSERT_GT(second.size(), 10u);
    EXPECT_EQ(first[0], recording::header());
    // Up to where the replay started again from its first row.
    for (std::size_t i = 0; i < std::min(first.size(), second.size()); ++i) {
        ASSERT_EQ(second[i], first[i]) << "row " << i;
    }
}

// A replayed recording with a gap in its frame counter: the frames the
// device lost are counted, and the time stamps keep the gap.
TEST_F(ScopeProgram, FramesLostAreCountedFromTheCounter) {
    const std::string gapped = file("gapped.csv");
    {
        // Written as before the sensitivities were recorded.
        std::ofstream out(gapped, std::ios::binary);
        out << recording::frameHeader() << "\n";
        for (int counter = 1; counter <= 110; ++counter) {
            if (counter > 50 && counter <= 60) continue;
            out << (counter - 1) * 0.02 << "," << counter << ",0";
            for (int k = 0; k < 68; ++k) out << "," << counter;
            out << "\n";
        }
    }
    auto replaying = NetsimProcess::servingFreeAddresses(1, {"--replay", gapped});
    const std::string recorded = file("regapped.csv");
    // Runs until the last row is recorded, however long the device took to
    // open, and is then stopped as Ctrl-C stops it.
    const ScopeResult run = runScopeUntil({"net:" + replaying->addresses()[0], "--record", recorded}, [&] {
        return fileText(recorded).find("\n2.180000,110,0,") != std::string::npos;
    });
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(" frames (10 lost) in "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("kra64-scope: " + std::to_string(linesOf(fileText(recorded)).size() - 1) + " rows in " +
                              recorded + "\n"),
              std::string::npos)
        << run.output;
    // A summary line covers a whole second: the gap shows in one if it falls
    // inside a second that ended before the run did, which depends on when
    // the device answered. A line never counts more than were lost.
    for (const std::string& line : linesOf(run.output)) {
        const std::size_t lost = line.find(" lost)");
        if (line.find(" s  frames ") != 7 || lost == std::string::npos) continue;
        const std::size_t from = line.rfind(", ", lost);
        ASSERT_NE(from, std::string::npos) << line;
        const int count = std::atoi(line.c_str() + from + 2);
        EXPECT_TRUE(count == 0 || count == 10) << line;
    }
    const std::string text = fileText(recorded);
    EXPECT_NE(text.find("\n0.980000,50,0,"), std::string::npos);
    EXPECT_NE(text.find("\n1.200000,61,0,"), std::string::npos);
    EXPECT_NE(text.find(",61,61,61,61,31,31,31,31,31,31,31,31\n"), std::string::npos)
        << "read from a recording without sensitivities, recorded with the device's";
}

TEST_F(ScopeProgram, TheSimulatorRefusesABrokenRecording) {
    const std::string broken = file("broken recording.csv");
    std::ofstream(broken) << recording::header() << "\n0,1,0,0.5\n";
    ChildProcess simulator({KRA64_NETSIM_PATH, "--listen", "127.0.0.1:0", "--replay", broken}, {}, file("netsim.out"));
    EXPECT_EQ(simulator.waitFor(runLimit), 1);
    EXPECT_EQ(simulator.output(), "kra64-netsim: " + broken + " line 2 has fewer than 79 values\n");
}

// Replayed with sensor r3c5 held at one value and r6c1 reading only noise,
// the summary names both.
TEST_F(ScopeProgram, TheSummaryFlagsStuckAndDeadSensors) {
    const std::string recorded = file("healthy.csv");
    const std::string broken = file("broken.csv");
    {
        auto original = NetsimProcess::servingFreeAddresses(1, {"--pattern", "ripple"});
        ASSERT_EQ(runScopeRecording({"net:" + original->addresses()[0]}, recorded, 150).status, 0);
    }
    std::vector<std::string> rows = linesOf(fileText(recorded));
    std::ofstream out(broken, std::ios::binary);
    out << rows[0] << "\n";
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::vector<std::string> fields;
        std::istringstream in(rows[i]);
        for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
        ASSERT_EQ(fields.size(), static_cast<std::size_t>(recording::columnCount));
        fields[3 + 3 * 8 + 5] = "1.25";
        fields[3 + 6 * 8 + 1] = i % 2 == 0 ? "0.001" : "0";
        for (std::size_t k = 0; k < fields.size(); ++k) out << (k == 0 ? "" : ",") << fields[k];
        out << "\n";
    }
    out.close();

    auto replaying = NetsimProcess::servingFreeAddresses(1, {"--replay", broken});
    const std::string plot = file("broken.svg");
    const std::string flagged = file("flagged.csv");
    const ScopeResult run = runScopeRecording({"net:" + replaying->addresses()[0], "--plot", plot}, flagged, 150);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("looks dead or stuck: r3c5 (stuck) r6c1 (dead)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nr3c5        50.00      50.00      50.00       0.00  stuck\n"), std::string::npos)
        << run.output;
    // Nothing wider than 80 columns but the recording's name.
    for (const std::string& line : linesOf(run.output)) {
        if (line.find(flagged) == std::string::npos) {
            EXPECT_LE(line.size(), 80u) << line;
        }
    }
    EXPECT_EQ(countOf(fileText(plot), ">stuck</text>"), 2) << "in both maps";
}

// With a calibration file the device gets the file's sensitivities, as at
// the module's start, and the recording holds them; the summary is in the
// file's unit and names the positions without a curve.
TEST_F(ScopeProgram, ACalibrationFileSetsTheSensitivitiesAndTheUnit) {
    const std::string calibration = file("run.kracal3");
    std::string columns;
    for (int c = 0; c < 8; ++c) {
        columns += "<column sensitivity=\"" + std::to_string(20 + c) + "\">";
        // A curve on the diagonal of the even columns.
        for (int r = 0; r <= c && c % 2 == 0; ++r) {
            columns += r == c ? "<row><point x=\"0\" y=\"0\"/><point x=\"1\" y=\"9\"/></row>" : "<row/>";
        }
        columns += "</column>";
    }
    std::ofstream(calibration) << "<calibration unit=\"kPa\" enableMode=\"0\"><customSelected/><columns>" << columns
                               << "</columns></calibration>";
    auto simulator = NetsimProcess::servingFreeAddresses(1);
    const std::string recorded = file("calibrated.csv");
    const std::string plot = file("calibrated.svg");
    const ScopeResult run = runScopeRecording(
        {"net:" + simulator->addresses()[0], "--calibration", calibration, "--plot", plot}, recorded, 100);
    ASSERT_EQ(run.status, 0) << run.output;
    for (int c = 0; c < 8; ++c) {
        const std::string change = "column " + std::to_string(c) + " sensitivity 31 -> " + std::to_string(20 + c);
        EXPECT_TRUE(simulator->waitFor(change, 1, 20s)) << simulator->output();
    }
    const std::vector<std::string> rows = linesOf(fileText(recorded));
    ASSERT_GT(rows.size(), 2u);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].substr(rows[i].size() - 24), ",20,21,22,23,24,25,26,27") << "row " << i;
    }
    EXPECT_NE(run.output.find("std dev  kPa\n"), std::string::npos) << run.output;
    for (int k = 0; k < 64; ++k) {
        const std::string name = recording::sensorName(k);
        const std::size_t line = run.output.find("\n" + name + " ");
        ASSERT_NE(line, std::string::npos) << name;
        const std::string text = run.output.substr(line + 1, run.output.find('\n', line + 1) - line - 1);
        const bool curve = k % 9 == 0 && (k / 8) % 2 == 0;
        EXPECT_EQ(text.find("no curve") != std::string::npos, !curve) << text;
    }
    const std::string svg = fileText(plot);
    EXPECT_EQ(countOf(svg, ">no curve</text>"), 2 * 60) << "in both maps";
    EXPECT_NE(svg.find("calibrated value [kPa]"), std::string::npos);
}

TEST_F(ScopeProgram, ACalibrationFileThatDoesNotLoadLeavesTheDeviceAlone) {
    const std::string calibration = file("missing.kracal3");
    auto simulator = NetsimProcess::servingFreeAddresses(1);
    const ScopeResult run = runScope({"net:" + simulator->addresses()[0], "--calibration", calibration});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.output, "kra64-scope: Can't open file : " + calibration + "\n");
}

// The picture as a real renderer draws it: two maps with a scale, the
// diagonal framed.
TEST_F(ScopeProgram, ThePictureRendersWithARealRenderer) {
    auto simulator = NetsimProcess::servingFreeAddresses(1, {"--pattern", "still"});
    const std::string plot = file("heat map.svg");
    const std::string png = file("heat map.png");
    const ScopeResult run = runScope({"net:" + simulator->addresses()[0], "--duration", "2", "--plot", plot});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string svg = fileText(plot);
    EXPECT_EQ(countOf(svg, "stroke-width=\"2\""), 16) << "the diagonal of both maps";
    EXPECT_EQ(countOf(svg, "<rect x="), 2 * 64 + 16 + 1);
    EXPECT_NE(svg.find(">mean</text>"), std::string::npos);
    EXPECT_NE(svg.find(">peak</text>"), std::string::npos);
    EXPECT_EQ(svg.find("-0.0<"), std::string::npos);

    const std::string command = "rsvg-convert -o '" + png + "' '" + plot + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string image = fileText(png);
    ASSERT_GT(image.size(), 10000u) << "a picture with colours and text";
    EXPECT_EQ(image.substr(1, 3), "PNG");
    // 800 pixels wide, as drawn.
    EXPECT_EQ(static_cast<unsigned char>(image[18]) * 256 + static_cast<unsigned char>(image[19]), 800);
}

}  // namespace
