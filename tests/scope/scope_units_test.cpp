// kra64-scope's units: the frame clock, the readings with and without a
// calibration file, the per-sensor statistics and their flags, the view's
// layout, and the recording as kra64-netsim replays it.
#include "child_process.h"

#include "recording/recording_format.h"
#include "scope/colour_ramp.h"
#include "scope/frame_clock.h"
#include "scope/pin_reading.h"
#include "scope/reading_scale.h"
#include "scope/recording_writer.h"
#include "scope/scope_view.h"
#include "scope/sensor_statistics.h"
#include "simulator/device_layout.h"
#include "simulator/device_model.h"
#include "simulator/frame_replay.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using scope::ScopeFrame;

// Each case runs on a clock built with 50.0, so one counter step is 0.02 s from the first frame.
// In the gap case, 2 to 5 is three steps (0.02 + 0.06 = 0.08) and counters 3 and 4 count as lost.
// The wrap 4294967295 to 0 is one step. A counter that repeats adds no time. A counter that drops
// (101 to 1) still moves on one step and counts nothing as lost.
TEST(FrameClock, CountsFramesByTheCounterAndGapsAsLost) {
    struct Case {
        const char* what;
        std::vector<uint32_t> counters;
        std::vector<double> times;
        uint64_t lost;
    };
    const std::vector<Case> cases = {
        {"steady", {7, 8, 9}, {0.0, 0.02, 0.04}, 0},
        {"a gap of two frames", {1, 2, 5}, {0.0, 0.02, 0.08}, 2},
        {"wrapping at 2^32", {4294967294u, 4294967295u, 0, 1}, {0.0, 0.02, 0.04, 0.06}, 0},
        {"a counter that stands still", {3, 3, 3}, {0.0, 0.02, 0.04}, 0},
        {"a counter that goes back (a replay's next pass)", {100, 101, 1}, {0.0, 0.02, 0.04}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh clock for each case, so the lost count and the first counter of one case never
        // carry into the next.
        scope::FrameClock clock(50.0);
        for (std::size_t i = 0; i < c.counters.size(); ++i) {
            // The frame index is streamed on failure so the trace shows which frame's time was
            // off; 1e-12 allows only rounding.
            EXPECT_NEAR(clock.place(c.counters[i]), c.times[i], 1e-12) << i;
        }
        EXPECT_EQ(clock.framesLost(), c.lost);
    }
}

// Frames of a matrix where each sensor's value comes from the function.
std::vector<ScopeFrame> framesOf(int count, const std::function<float(int frame, int row, int column)>& value) {
    // Frames are value-initialised and only their sensors are set, from a row and column derived
    // from the flat index: k = 29 gives row 3, column 5.
    std::vector<ScopeFrame> frames(static_cast<std::size_t>(count));
    for (int f = 0; f < count; ++f) {
        for (int k = 0; k < 64; ++k) frames[static_cast<std::size_t>(f)].sensors[k] = value(f, k / 8, k % 8);
    }
    return frames;
}

// Runs the frames through an uncalibrated ReadingScale into the statistics and returns one flag
// per summary in sensor order; an unflagged sensor gives an empty string.
std::vector<std::string> flags(const std::vector<ScopeFrame>& frames) {
    scope::SensorStatistics statistics;
    const scope::ReadingScale pins;
    for (const ScopeFrame& frame : frames) statistics.add(pins.readings(frame));
    std::vector<std::string> result;
    for (const scope::SensorSummary& s : statistics.summaries()) result.push_back(s.flag);
    return result;
}

// The lambda ignores row and column, so every sensor sees the same three values and any summary
// could be checked; 0.025 becoming 1 means a factor of 40 on this scale.
TEST(SensorStatistics, SummarisesEachSensorInThePinsUnits) {
    // Device values 0.025, 0.05, 0.075: readings 1, 2, 3.
    scope::SensorStatistics statistics;
    const scope::ReadingScale pins;
    for (const ScopeFrame& frame : framesOf(3, [](int f, int, int) { return 0.025f * static_cast<float>(f + 1); })) {
        statistics.add(pins.readings(frame));
    }
    // Index 10 is r1c2; it stands for all 64, which are identical here.
    const auto summary = statistics.summaries()[10];
    EXPECT_EQ(statistics.frames(), 3u);
    EXPECT_NEAR(summary.minimum, 1.0, 1e-5);
    EXPECT_NEAR(summary.mean, 2.0, 1e-5);
    EXPECT_NEAR(summary.maximum, 3.0, 1e-5);
    // Population deviation: the squared deviations from the mean of 2 are 1, 0 and 1, summed to 2
    // and divided by the 3 frames (not 2), so sqrt(2/3) is about 0.816.
    EXPECT_NEAR(summary.standardDeviation, std::sqrt(2.0 / 3.0), 1e-5);
    EXPECT_EQ(summary.flag, "");
}

TEST(SensorStatistics, FlagsDeadAndStuckSensorsBesideRespondingNeighbours) {
    // A load that rises to reading 100 on every sensor over 50 frames, with
    // a little noise of each sensor's own.
    const auto responding = [](int f, int row, int column) {
        // The ramp runs from 0 to 2.45 in device units over frames 0 to 49, that is to about 98 in
        // readings. The noise term is at most 0.0008, and its phase differs by row * 3 + column,
        // so neighbours never move in lockstep.
        return 2.5f * static_cast<float>(f) / 50.0f + 0.0002f * static_cast<float>((f * 7 + row * 3 + column) % 5);
    };
    struct Case {
        const char* what;
        std::function<float(int, int, int)> value;
        std::vector<std::pair<int, std::string>> flagged;
    };
    // Every sensor that is not flagged expects an empty flag. The quiet and steady cases show that
    // an array with no responding sensor flags nothing, even where sensors barely move or stand
    // still.
    const std::vector<Case> cases = {
        {"all respond", responding, {}},
        {"a quiet array flags nothing", [](int f, int, int) { return 0.001f * static_cast<float>(f % 3); }, {}},
        {"a steady array flags nothing (nothing changes anywhere)", [](int, int, int) { return 1.0f; }, {}},
        {"r3c5 stuck at a value",
         [&](int f, int row, int column) { return row == 3 && column == 5 ? 0.7f : responding(f, row, column); },
         {{29, "stuck"}}},
        // Each has a stuck neighbour whose span is 0, and responding ones.
        {"r3c5 and r3c6 stuck side by side",
         [&](int f, int row, int column) {
             // Both r3c5 (index 29) and r3c6 (index 30) stay constant. Each therefore has one
             // neighbour with no span at all, yet both are still expected as stuck because their
             // other neighbours respond.
             if (row == 3 && column == 5) return 0.7f;
             return row == 3 && column == 6 ? 1.1f : responding(f, row, column);
         },
         {{29, "stuck"}, {30, "stuck"}}},
        {"r0c0 dead: only noise, in a corner",
         [&](int f, int row, int column) {
             // Index 0 toggles between 0 and 0.001, a tiny span, and has only three neighbours in
             // the corner; it is expected as dead rather than stuck.
             return row == 0 && column == 0 ? 0.001f * static_cast<float>(f % 2) : responding(f, row, column);
         },
         {{0, "dead"}}},
        {"r7c7 responds at a fifth: weak, not dead",
         [&](int f, int row, int column) {
             // r7c7 peaks near a reading of 19.6 against its neighbours' 98, and no flag is
             // expected.
             return row == 7 && column == 7 ? responding(f, row, column) / 5.0f : responding(f, row, column);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 64 empty strings, with only the case's flagged indexes filled in, so any extra flag also
        // fails the comparison.
        std::vector<std::string> expected(64);
        for (const auto& [sensor, flag] : c.flagged) expected[static_cast<std::size_t>(sensor)] = flag;
        EXPECT_EQ(flags(framesOf(50, c.value)), expected);
    }
}

TEST(ColourRamp, RunsFromDarkToLightAndClamps) {
    // Inputs below 0 and NaN take the 0 colour, and inputs above 1 take the 1 colour.
    EXPECT_EQ(scope::terminalColour(-1.0), scope::terminalColour(0.0));
    EXPECT_EQ(scope::terminalColour(std::nan("")), scope::terminalColour(0.0));
    EXPECT_EQ(scope::terminalColour(7.0), scope::terminalColour(1.0));
    EXPECT_NE(scope::terminalColour(0.0), scope::terminalColour(1.0));
    EXPECT_EQ(scope::rampCharacter(0.0), ' ');
    EXPECT_EQ(scope::rampCharacter(1.0), '@');
    // Lightness rises with the reading all the way, with no band brighter
    // than what follows.
    double lightness = -1.0;
    // 101 evenly spaced samples from 0 to 1; starting at -1 lets the first sample pass whenever
    // its lightness is non-negative.
    for (int i = 0; i <= 100; ++i) {
        const scope::Rgb colour = scope::rampColour(i / 100.0);
        // Relative luminance with the Rec. 709 weights, so green counts most and a ramp that
        // merely changes hue cannot pass as brighter.
        const double now = 0.2126 * colour.red + 0.7152 * colour.green + 0.0722 * colour.blue;
        // Strictly greater: two equal neighbouring samples would fail as well as a darker one.
        EXPECT_GT(now, lightness) << i;
        lightness = now;
    }
}

TEST(ScopeView, ScaleStepsAndTheSummaryLine) {
    // Steps double or halve the scale. Going down stops at 1, and going up from 100000 leaves it
    // unchanged.
    EXPECT_EQ(scope::nextScale(100, 1), 200);
    EXPECT_EQ(scope::nextScale(100, -1), 50);
    EXPECT_EQ(scope::nextScale(1, -1), 1);
    EXPECT_EQ(scope::nextScale(100000, 1), 100000);
    // 77 rounds up to a scale step of 100; 0 gives the smallest scale, 1.
    EXPECT_EQ(scope::scaleAtLeast(77.0), 100);
    EXPECT_EQ(scope::scaleAtLeast(0.0), 1);

    scope::ViewState state;
    state.source = "net:10.0.0.7";
    state.hasFrame = true;
    // Index 3 * 8 + 4 = 28, which the line must name as r3c4.
    state.readings[3 * 8 + 4] = 100.0;
    // Near-maximal counts and a long source stretch the summary toward its 80-character limit;
    // 49.96 frames per second must show at one decimal as 50.0.
    state.frames = 123456789;
    state.framesLost = 99999;
    state.framesPerSecond = 49.96;
    state.seconds = 99999.9;
    const std::string line = scope::summaryLine(state);
    EXPECT_LE(line.size(), 80u) << line;
    EXPECT_NE(line.find("peak 100.0 r3c4"), std::string::npos) << line;
    EXPECT_NE(line.find("(50.0/s, 99999 lost)"), std::string::npos) << line;
}

// The same view, without colour, at the sizes users have.
TEST(ScopeView, EveryLineFitsTheTerminalAndExtremeValuesKeepTheirCells) {
    scope::ViewState state;
    state.source = "net:192.168.100.200";
    state.hasFrame = true;
    // Sensors run from (0 - 20) * 50 = -1000 to 43 * 50 = 2150. Infinity sits on diagonal cell
    // r1c1 (index 9) and NaN on r1c2 (index 10); the analog input, counter and port are pushed to
    // their extremes.
    for (int k = 0; k < 64; ++k) state.newest.sensors[k] = static_cast<float>(k - 20) * 50.0f;
    state.newest.sensors[9] = std::numeric_limits<float>::infinity();
    state.newest.sensors[10] = std::nanf("");
    state.newest.analogInputs[0] = -1e30f;
    state.newest.counter = 4294967295u;
    state.newest.port = 65535;
    // The readings come from the same frame through the uncalibrated scale, as the scope would
    // compute them.
    state.readings = scope::ReadingScale().readings(state.newest);
    state.error = "Connection to 192.168.100.200:10001 timed out.";
    // Includes a width below 80 and an odd width, where the branch below is skipped and only the
    // line bounds are checked.
    for (auto [columns, rows] : {std::pair{80, 24}, std::pair{160, 40}, std::pair{40, 10}, std::pair{119, 30}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        const std::vector<std::string> lines = scope::renderView(state, columns, rows, false);
        EXPECT_LE(lines.size(), static_cast<std::size_t>(rows));
        // Strictly less than the width: a line must leave the terminal's last column free, not
        // merely fit it.
        for (const std::string& line : lines) EXPECT_LT(line.size(), static_cast<std::size_t>(columns)) << line;
        if (columns >= 80 && rows >= 24) {
            // Eight rows of eight cells with the diagonal in brackets, the
            // infinite and missing values as such.
            int marked = 0;
            for (const std::string& line : lines) marked += countOf(line, "[");
            // Inside this branch columns is always at least 80, so this expects 9 brackets: the
            // eight diagonal cells plus the scale's legend.
            EXPECT_EQ(marked, 8 + (columns >= 80 ? 1 : 0)) << "the diagonal and the scale's legend";
            bool stars = false, nan = false;
            for (const std::string& line : lines) {
                // The infinite reading must still fill its bracketed diagonal cell, as stars, and
                // NaN must print as "nan".
                stars = stars || line.find("***]") != std::string::npos;
                nan = nan || line.find("nan ") != std::string::npos;
            }
            EXPECT_TRUE(stars && nan);
        }
    }
}

// With a calibration file: the unit beside the scale, positions without a
// curve marked xx instead of a colour, and the file's sensitivities kept.
TEST(ScopeView, MarksThePositionsWithoutACurve) {
    scope::ViewState state;
    state.source = "usb";
    state.hasFrame = true;
    state.calibrated = true;
    state.unit = "kPa";
    state.sensitivityKeys = false;
    // Only r2c2 (index 18) has a curve, so 63 cells should show xx.
    state.noCurve.fill(true);
    state.noCurve[2 * 8 + 2] = false;
    // Every cell has the same reading, so only the curve marks tell the cells apart.
    state.readings.fill(12.5);
    const std::vector<std::string> lines = scope::renderView(state, 80, 24, false);
    std::string screen;
    for (const std::string& line : lines) screen += line + "\n";
    // 63 cells plus the one xx in the legend's text.
    EXPECT_EQ(countOf(screen, "xx"), 63 + 1) << "and the legend\n" << screen;
    EXPECT_NE(screen.find(" 100 kPa "), std::string::npos) << screen;
    EXPECT_NE(screen.find("xx = no curve"), std::string::npos) << screen;
    // With sensitivityKeys off, no column marker may appear, and the key help lists only scale and
    // quit.
    EXPECT_EQ(screen.find(">"), std::string::npos) << "no column to choose\n" << screen;
    EXPECT_NE(screen.find("keys: [/] scale  q quit"), std::string::npos) << screen;
}

// What the scope writes, kra64-netsim reads back to the same bits.
class Recording : public ::testing::Test {
protected:
    // Removes the recording after every test, so no case can read a file left by another.
    void TearDown() override { std::remove(path.c_str()); }

    // Binary mode keeps line ends exactly as given, so a test can feed "\r\n" deliberately.
    void write(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }

    std::string path = temporaryPath("recording.csv");
};

// Compares the replay against the written frames bit for bit with memcmp, so -0.0, a subnormal and
// the largest float must each survive the text round trip.
TEST_F(Recording, ReplaysEveryValueBitForBit) {
    std::vector<ScopeFrame> frames(3);
    // 16777217.0f is not representable and becomes 16777216; 1e-40f is subnormal; multiplying
    // 3.4028235e38f by k + 1 of 2 or more gives infinity.
    const float awkward[] = {0.1f, -0.0f, 1e-40f, 3.4028235e38f, 1.0f / 3.0f, -2.5e-7f, 16777217.0f, 0.0f};
    for (std::size_t f = 0; f < frames.size(); ++f) {
        frames[f].time = 0.02 * static_cast<double>(f);
        // Unsigned addition wraps the third counter: 4294967294, 4294967295, then 0.
        frames[f].counter = 4294967294u + static_cast<uint32_t>(f);
        frames[f].port = static_cast<uint16_t>(65535 - f);
        for (int k = 0; k < 64; ++k) frames[f].sensors[k] = awkward[(k + f) % 8] * static_cast<float>(k + 1);
        for (int k = 0; k < 4; ++k) frames[f].analogInputs[k] = awkward[(k + 3 * f) % 8];
        // (c * 9 + f) % 64 keeps every sensitivity within 0 to 63 and differs from frame to frame;
        // for frame 0 it gives 0, 9, ..., 63.
        for (int c = 0; c < 8; ++c) frames[f].sensitivities[c] = (c * 9 + static_cast<int>(f)) % 64;
    }
    {
        // The block ends the writer's lifetime before the file is opened for reading.
        scope::RecordingWriter writer(path);
        for (const ScopeFrame& frame : frames) writer.write(frame);
        writer.close();
    }
    // Each row ends with its frame's sensitivities.
    std::ifstream text(path, std::ios::binary);
    std::string line;
    std::getline(text, line);
    EXPECT_EQ(line, recording::header());
    for (const ScopeFrame& frame : frames) {
        std::getline(text, line);
        std::string sensitivities;
        for (int c = 0; c < 8; ++c) sensitivities += "," + std::to_string(frame.sensitivities[c]);
        // Checks only the row's tail: the last eight fields must be this frame's sensitivities, in
        // column order.
        EXPECT_EQ(line.substr(line.size() - sensitivities.size()), sensitivities) << line;
    }

    const TavoKraSim::FrameReplay replay = TavoKraSim::FrameReplay::load(path);
    ASSERT_EQ(replay.frames(), 3u);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        float floats[TavoKraSim::floatsPerFrame];
        int32_t integers[TavoKraSim::integersPerFrame];
        // The second pass serves the same frames.
        replay.generate(static_cast<int64_t>(f + 3), floats, integers);
        for (int k = 0; k < 4; ++k) {
            // Floats per frame hold the 4 analog inputs first, then the 64 sensors from index 4.
            EXPECT_EQ(std::memcmp(&floats[k], &frames[f].analogInputs[k], sizeof(float)), 0) << f << " analog " << k;
        }
        for (int k = 0; k < 64; ++k) {
            EXPECT_EQ(std::memcmp(&floats[4 + k], &frames[f].sensors[k], sizeof(float)), 0) << f << " sensor " << k;
        }
        // Integers per frame: [0] is port 0, [1] port 1, [2] the counter, and [3] and [4] stay 0.
        EXPECT_EQ(integers[0], 0) << "digital port 0 is not recorded";
        EXPECT_EQ(integers[1], frames[f].port);
        // Cast back to uint32_t because 4294967295 stored in an int32_t reads as -1.
        EXPECT_EQ(static_cast<uint32_t>(integers[2]), frames[f].counter);
        EXPECT_EQ(integers[3], 0);
        EXPECT_EQ(integers[4], 0);
    }
}

// A row of every sensor at 0.5 and every sensitivity at 31; without the
// sensitivities for a recording made before they were recorded.
std::string row(double time, const std::string& rest = "", bool sensitivities = true) {
    // std::to_string prints six decimals, so time 0 becomes "0.000000". The time and the two
    // integers "1,0", then 68 floats, then 8 sensitivities make 79 values, or 71 without the
    // sensitivities. rest is appended after the last value and before the line end.
    std::string text = std::to_string(time) + ",1,0";
    for (int k = 0; k < 68; ++k) text += ",0.5";
    for (int c = 0; c < (sensitivities ? 8 : 0); ++c) text += ",31";
    return text + rest + "\n";
}

// The older layout: 71 values per row, to go with frameHeader().
std::string frameRow(double time) {
    return row(time, "", false);
}

TEST_F(Recording, IsServedAtItsRecordedPaceAndAgainFromTheStart) {
    // Frames at 0, 0.25 and 0.75 s (Windows line ends): a period of 0.375 s,
    // each due one period after it began, a pass of 1.125 s.
    write(recording::header() + "\r\n" + row(8.0) + row(8.25) + row(8.75));
    const TavoKraSim::FrameReplay replay = TavoKraSim::FrameReplay::load(path);
    EXPECT_DOUBLE_EQ(replay.cycleSeconds(), 1.125);
    // Traced: frame 0 is due at 0.375, frame 1 at 0.25 + 0.375 = 0.625, and frame 2 at 1.125. The
    // second pass adds 1.125, so its frame 0 is due at 1.5. 2.25 is two whole passes (6 frames)
    // and 11.25 is ten (30); negative times count nothing.
    const std::vector<std::pair<double, int64_t>> due = {{-1.0, 0},  {0.0, 0},   {0.374, 0}, {0.375, 1}, {0.625, 2},
                                                         {1.124, 2}, {1.125, 3}, {1.5, 4},   {2.25, 6},  {11.25, 30}};
    for (const auto& [seconds, frames] : due) EXPECT_EQ(replay.framesDue(seconds), frames) << seconds;
}

// A simulated device with a replay: the recording's frames at its pace,
// whatever rate was asked, and inputs outside the input frame read 0.
TEST_F(Recording, ADeviceServesItsFramesAtTheirPace) {
    // Four rows 0.25 s apart: a period of 0.25 s and a pass of 1 s.
    write(recording::header() + "\n" + row(0.0) + row(0.25) + row(0.5) + row(0.75));
    using TavoKraSim::DeviceModel;
    DeviceModel model(1, TavoKraSim::Pattern::movingSpot,
                      std::make_shared<const TavoKraSim::FrameReplay>(TavoKraSim::FrameReplay::load(path)));
    // Only sensor 5 and counter 0 are in the input frame, so every other input of the served
    // frames must read 0.
    const int32_t sensor5 = TavoKraSim::peripheralId({TavoKraSim::PeripheralKind::sensorInput, 5});
    const int32_t counter = TavoKraSim::peripheralId({TavoKraSim::PeripheralKind::counter, 0});
    model.setupInputFrame({sensor5, counter});
    const DeviceModel::Clock::time_point start{};
    // 1000 frames per second is asked, but the frames follow the replay's 0.25 s period.
    model.start(1000.0f, start);
    float floats[TavoKraSim::maxFramesPerRead * TavoKraSim::floatsPerFrame];
    int32_t integers[TavoKraSim::maxFramesPerRead * TavoKraSim::integersPerFrame];
    // The first frame is due at 250 ms, so nothing is due at 240.
    EXPECT_EQ(model.read(floats, integers, start + std::chrono::milliseconds(240)), 0);
    // Frames are due at 250 and 500 ms.
    ASSERT_EQ(model.read(floats, integers, start + std::chrono::milliseconds(500)), 2);
    // Sensor 5 of the first returned frame, after the 4 analog floats.
    EXPECT_EQ(floats[TavoKraSim::analogInputCount + 5], 0.5f);
    EXPECT_EQ(floats[TavoKraSim::analogInputCount + 6], 0.0f) << "not in the input frame";
    EXPECT_EQ(integers[2], 1);
    EXPECT_EQ(integers[1], 0) << "digital port 1 is not in the input frame";
    // Past the end: the second pass.
    EXPECT_EQ(model.read(floats, integers, start + std::chrono::milliseconds(1250)), 3);
}

TEST_F(Recording, RefusesWhatIsNotARecordingWithTheLineAndTheCause) {
    const std::string header = recording::header() + "\n";
    // 5000 characters on one line, beyond the 4096-character limit, before any value is parsed.
    const std::string longRow = std::string(5000, '1') + "\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "is not a kra64-scope recording"},
        {"time,counter\n" + row(0), "is not a kra64-scope recording"},
        {header, "holds no frame"},
        {header + row(0) + "0.1,1,0,0.5\n", "line 3 has fewer than 79 values"},
        {header + row(0, ",7"), "line 2 has more than 79 values"},
        {header + row(0) + row(0.02, ","), "line 3 has more than 79 values"},
        {header + frameRow(0), "line 2 has fewer than 79 values"},
        {recording::frameHeader() + "\n" + row(0), "line 2 has more than 71 values"},
        {header + "x" + row(0), "line 2 has \"x0.000000\" for time"},
        {header + row(1) + row(0.5), "line 3 has a time that is not finite or earlier"},
        {header + "nan,1,0" + row(0).substr(row(0).find(",1,0") + 4), "line 2 has a time that is not finite"},
        {header + "0,4294967296,0" + row(0).substr(row(0).find(",1,0") + 4), "for counter, not a whole number"},
        {header + "0,1,0,1.5.5" + row(0).substr(row(0).find(",1,0") + 8), "\"1.5.5\" for a sensor"},
        {header + longRow, "line 2 is longer than 4096 characters"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        write(text);
        try {
            TavoKraSim::FrameReplay::load(path);
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
            // Every message must begin with the file's path (rfind at position 0).
            EXPECT_EQ(std::string(error.what()).rfind(path, 0), 0u) << error.what();
        }
    }
    // A file that does not exist also fails with std::runtime_error.
    EXPECT_THROW(TavoKraSim::FrameReplay::load(path + ".missing"), std::runtime_error);
}

// A recording without the sensitivities replays as one with them, whatever
// they were: the device's own sensitivities hold.
TEST_F(Recording, ReplaysRecordingsWithAndWithoutSensitivities) {
    write(recording::frameHeader() + "\n" + frameRow(0.0) + frameRow(0.5));
    const TavoKraSim::FrameReplay without = TavoKraSim::FrameReplay::load(path);
    // rfind replaces the last ",31" of the second row, so one sensitivity reads 63 instead of 31;
    // the replay's output must not change.
    write(recording::header() + "\n" + row(0.0) + row(0.5, "").replace(row(0.5).rfind(",31"), 3, ",63"));
    const TavoKraSim::FrameReplay with = TavoKraSim::FrameReplay::load(path);
    ASSERT_EQ(without.frames(), 2u);
    ASSERT_EQ(with.frames(), 2u);
    // Same times in both files, so the same period and pass length.
    EXPECT_DOUBLE_EQ(without.cycleSeconds(), with.cycleSeconds());
    for (int64_t f = 0; f < 2; ++f) {
        float floats[2][TavoKraSim::floatsPerFrame];
        int32_t integers[2][TavoKraSim::integersPerFrame];
        without.generate(f, floats[0], integers[0]);
        with.generate(f, floats[1], integers[1]);
        // Byte-wise comparison of the whole float and integer frames, with frames generated into
        // two separate buffers.
        EXPECT_EQ(std::memcmp(floats[0], floats[1], sizeof floats[0]), 0) << f;
        EXPECT_EQ(std::memcmp(integers[0], integers[1], sizeof integers[0]), 0) << f;
    }
}

// The header names every column once, in the order the rows hold them.
TEST(RecordingFormat, TheHeaderNamesTheColumns) {
    const std::string header = recording::header();
    // One comma between each pair of columns, so columnCount - 1 commas.
    EXPECT_EQ(countOf(header, ","), recording::columnCount - 1);
    // The full header starts with the older frame header, so the sensitivities only add columns at
    // the end.
    EXPECT_EQ(header.rfind(recording::frameHeader(), 0), 0u);
    EXPECT_NE(header.find(",r0c0,r0c1,"), std::string::npos);
    EXPECT_NE(header.find(",r7c7,analog0,"), std::string::npos);
    // The last analog input is followed by exactly eight sensitivities, sens0 to sens7, and
    // nothing after them.
    EXPECT_EQ(header.substr(header.find(",analog3,")), ",analog3,sens0,sens1,sens2,sens3,sens4,sens5,sens6,sens7");
    // Index 29 is row 29 / 8 = 3, column 29 % 8 = 5.
    EXPECT_EQ(recording::sensorName(29), "r3c5");
}

// A calibration file's readings are what the module's calibrated pins show:
// through the curve of each position that has one, raw x 100 elsewhere.
class Calibrated : public ::testing::Test {
protected:
    // Removes the calibration file after each test.
    void TearDown() override { std::remove(path.c_str()); }

    std::string path = temporaryPath("scale.kracal3");
};

TEST_F(Calibrated, ReadingsGoThroughTheModulesCalibrationPath) {
    // Column 2 holds curves at rows 2 (the diagonal) and 5; the sensitivities
    // are 0, 10, ..., 70, 64 and 70 beyond what keys allow.
    std::ofstream(path) << "<calibration unit=\"kPa\" enableMode=\"0\"><customSelected/><columns>"
                           "<column sensitivity=\"0\"/><column sensitivity=\"10\"/>"
                           "<column sensitivity=\"20\"><row/><row/>"
                           "<row><point x=\"0\" y=\"0\"/><point x=\"10\" y=\"100\"/><point x=\"20\" y=\"150\"/></row>"
                           "<row/><row/><row><point x=\"2\" y=\"4\"/></row></column>"
                           "<column sensitivity=\"30\"/><column sensitivity=\"40\"/><column sensitivity=\"50\"/>"
                           "<column sensitivity=\"64\"/><column sensitivity=\"70\"/></columns></calibration>";
    const scope::ReadingScale scale(path);
    EXPECT_TRUE(scale.calibrated());
    EXPECT_EQ(scale.unit(), "kPa");
    // The file's sensitivities are kept as read, 64 and 70 included, although DeviceModel refuses
    // 64.
    EXPECT_EQ(scale.sensitivities(), (std::array<int32_t, 8>{0, 10, 20, 30, 40, 50, 64, 70}));
    // Only indexes 18 (r2c2) and 42 (r5c2) have a curve.
    for (int k = 0; k < 64; ++k) EXPECT_EQ(scale.hasCurve(k), k == 2 * 8 + 2 || k == 5 * 8 + 2) << k;

    ScopeFrame frame;
    for (int k = 0; k < 64; ++k) frame.sensors[k] = 0.37f * static_cast<float>(k);
    // Between (10, 100) and (20, 150), 15 interpolates to 100 + (15 - 10) / 10 * 50 = 125.
    frame.sensors[2 * 8 + 2] = 37.5f;  // 15 after / 2.5: between the second and third point
    // With one point, 1 maps to 1 * 4 / 2 = 2, as on a line from the origin through (2, 4).
    frame.sensors[5 * 8 + 2] = 2.5f;   // 1: halfway to the single point
    const scope::Readings readings = scale.readings(frame);
    EXPECT_EQ(readings[2 * 8 + 2], 125.0);
    EXPECT_EQ(readings[5 * 8 + 2], 2.0);
    // Positions without a curve give exactly what the uncalibrated pin reading gives for the same
    // raw value, in the diagonal, off it and at both ends.
    for (int k : {0, 9, 3 * 8 + 3, 63}) EXPECT_EQ(readings[k], scope::pinReading(frame.sensors[k])) << k;

    const scope::ReadingScale pins;
    EXPECT_FALSE(pins.calibrated());
    // Without a file, every column's sensitivity is 31.
    EXPECT_EQ(pins.sensitivities(), (std::array<int32_t, 8>{31, 31, 31, 31, 31, 31, 31, 31}));
    // The uncalibrated scale ignores curves even at a position the calibrated scale has one for.
    EXPECT_EQ(pins.readings(frame)[2 * 8 + 2], scope::pinReading(37.5f));
}

TEST_F(Calibrated, AFileThatDoesNotLoadFailsWithTheModulesText) {
    try {
        scope::ReadingScale scale(path + ".missing");
        ADD_FAILURE() << "loaded";
    } catch (const std::exception& error) {
        // The missing file's message is compared in full, path included.
        EXPECT_EQ(std::string(error.what()), "Can't open file : " + path + ".missing");
    }
    // The root element is spelled "Calibration" rather than the accepted "calibration", so it is
    // refused as an invalid root.
    std::ofstream(path) << "<Calibration unit=\"\" enableMode=\"0\"/>";
    try {
        scope::ReadingScale scale(path);
        ADD_FAILURE() << "loaded";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid file structure (invalid root).");
    }
}

}  // namespace
