// fit's arithmetic: the steady part and its drift rule, and points pooled
// from several recordings of one load.
#include "caltool/calibration_fit.h"
#include "caltool/recording_file.h"
#include "caltool/steady_reading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace caltool;

namespace {

// Frames whose every sensor reads value(frame), already in the module's unit.
Recording recordingOf(std::size_t frames, const std::function<float(std::size_t)>& value) {
    // Values go in frame by frame, sensorCount to a frame, so sensor k of frame f sits at f *
    // sensorCount + k and the vector ends with frames * sensorCount entries.
    Recording recording;
    recording.frames = frames;
    for (std::size_t f = 0; f < frames; ++f) {
        for (int k = 0; k < sensorCount; ++k) recording.sensors.push_back(value(f));
    }
    return recording;
}

TEST(SteadyReading, DropsTheEndsAndTellsNoiseFromDrift) {
    // Ends far off the level must not count.
    const Recording ends = recordingOf(100, [](std::size_t f) { return f < 10 || f >= 90 ? 50.0f : 1.0f; });
    // A trim of 0.1 drops 10 of the 100 frames at each end. Those are exactly the frames at 50, so
    // the 80 left all read 1: mean 1, spread 0 and no drift.
    const SteadyReading steady = steadyReading(ends, 0.1);
    EXPECT_EQ(steady.first, 10u);
    EXPECT_EQ(steady.frames, 80u);
    EXPECT_EQ(steady.sensors[5].mean, 1.0);
    EXPECT_EQ(steady.sensors[5].spread, 0.0);
    EXPECT_FALSE(steady.drift);

    const struct {
        const char* what;
        std::function<float(std::size_t)> value;
        bool drifts;
    } cases[] = {
        {"alternating noise", [](std::size_t f) { return f % 2 == 0 ? 1.1f : 0.9f; }, false},
        {"noise in runs of 20", [](std::size_t f) { return (f / 20) % 2 == 0 ? 1.1f : 0.9f; }, false},
        {"a ramp of 3 spreads' worth", [](std::size_t f) { return 1.0f + 0.01f * static_cast<float>(f); }, true},
        {"a step halfway", [](std::size_t f) { return f < 50 ? 1.0f : 1.2f; }, true},
    };
    // Only the ramp and the step move the level over the recording. Noise, whether it flips every
    // frame or every 20 frames, must not be reported as drift.
    for (const auto& c : cases) {
        EXPECT_EQ(steadyReading(recordingOf(100, c.value), 0.1).drift.has_value(), c.drifts) << c.what;
    }
}

TEST(SteadyReading, NeedsTenSteadyFrames) {
    // At least ten frames must remain after trimming: 10 with no trim pass, 9 throw.
    EXPECT_NO_THROW(steadyReading(recordingOf(10, [](std::size_t) { return 1.0f; }), 0.0));
    EXPECT_THROW(steadyReading(recordingOf(9, [](std::size_t) { return 1.0f; }), 0.0), std::runtime_error);
    // 12 frames less a tenth at each end: 10 remain.
    EXPECT_NO_THROW(steadyReading(recordingOf(12, [](std::size_t) { return 1.0f; }), 0.1));
    // A trim of 0.2 on 12 frames removes at least 2 at each end, which leaves 8 or fewer, so this
    // throws.
    EXPECT_THROW(steadyReading(recordingOf(12, [](std::size_t) { return 1.0f; }), 0.2), std::runtime_error);
}

// Frames alternate between low and high with nothing trimmed. The recording gets one load entry
// under its own name, and its sensitivities stay unset.
FitRecording fitRecording(const std::string& name, std::size_t frames, float low, float high, double load) {
    FitRecording r;
    r.name = name;
    r.reading = steadyReading(recordingOf(frames, [&](std::size_t f) { return f % 2 == 0 ? low : high; }), 0.0);
    r.loads.push_back(LoadEntry{name, std::nullopt, load, 1});
    return r;
}

TEST(CalibrationFit, EqualLoadsOfSeveralRecordingsMakeOnePointOfAllTheirFrames) {
    // 10 frames at 1 +- 0 and 30 at 2 +- 0 under the same load: the point
    // is the mean of all 40 frames, its spread theirs.
    const CalibrationFit fit =
        fitCalibration({fitRecording("a", 10, 1.0f, 1.0f, 5), fitRecording("b", 30, 2.0f, 2.0f, 5),
                        fitRecording("c", 20, 3.0f, 3.0f, 9)});
    // Recordings a and b share load 5 and pool into one point; c at load 9 makes the second. The
    // pooled mean is (10*1 + 30*2) / 40 = 1.75. The spread comes from the squared deviations,
    // 10*0.5625 + 30*0.0625 = 7.5, divided by 39 (the sample form) and square-rooted, which gives
    // about 0.4385.
    const std::vector<MeasuredPoint>& points = fit.measured[0];
    ASSERT_EQ(points.size(), 2u);
    EXPECT_FLOAT_EQ(points[0].x, 1.75f);
    EXPECT_EQ(points[0].y, 5.0f);
    std::vector<double> all(10, 1.0);
    all.insert(all.end(), 30, 2.0);
    double squares = 0;
    for (const double v : all) squares += (v - 1.75) * (v - 1.75);
    EXPECT_NEAR(points[0].spread, std::sqrt(squares / 39.0), 1e-12);
    EXPECT_FLOAT_EQ(points[1].x, 3.0f);
    // Two load levels for each of the 64 sensors.
    EXPECT_EQ(fit.points.size(), 2u * 64u);
    // No recording set sensitivities, so every column keeps the default.
    for (const int s : fit.sensitivities) EXPECT_EQ(s, defaultSensitivity);
}

TEST(CalibrationFit, ASensitivityMostRecordingsUsedWinsWithAWarning) {
    FitRecording a = fitRecording("a", 10, 1, 1, 1);
    FitRecording b = fitRecording("b", 10, 2, 2, 2);
    FitRecording c = fitRecording("c", 10, 3, 3, 3);
    a.sensitivities = std::array<int, 8>{40, 31, 31, 31, 31, 31, 31, 31};
    b.sensitivities = std::array<int, 8>{20, 31, 31, 31, 31, 31, 31, 31};
    c.sensitivities = std::array<int, 8>{20, 31, 31, 31, 31, 31, 31, 31};
    // Column 0 was recorded at 40 by a and at 20 by b and c. The value used by two recordings
    // wins, with one warning that names both groups. The other columns all agree at 31 and add no
    // warning.
    const CalibrationFit fit = fitCalibration({a, b, c});
    EXPECT_EQ(fit.sensitivities[0], 20);
    EXPECT_EQ(fit.sensitivities[1], 31);
    ASSERT_EQ(fit.warnings.size(), 1u);
    EXPECT_EQ(fit.warnings[0].kind, WarningKind::sensitivityBetweenRecordings);
    EXPECT_EQ(fit.warnings[0].text,
              "column 0: recordings made at sensitivity 40 (a) and 20 (b, c): a curve holds at one sensitivity; the "
              "file sets 20");
}

}  // namespace
