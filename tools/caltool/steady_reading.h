// The steady part of a recording and each sensor's reading in it. The rule:
// the first and the last `trim` share of the frames are dropped (placing
// and lifting a load, starting and stopping the recorder); the rest must
// hold at least minSteadyFrames frames. A sensor still drifts when the
// means of the two halves of the steady part differ by more than the
// sensor's spread there and by more than four standard errors of that
// difference: with noise alone that happens about once in 10^4 sensors, a
// ramp of 2.5 spreads over the steady part meets it.
#ifndef KRA64_CALTOOL_STEADY_READING_H
#define KRA64_CALTOOL_STEADY_READING_H

#include "caltool/recording_file.h"

#include <array>
#include <cstddef>
#include <optional>

namespace caltool {

constexpr std::size_t minSteadyFrames = 10;
constexpr double defaultTrim = 0.1;

struct SensorReading {
    double mean;    // in the unit of the module's curves
    double spread;  // the standard deviation of the frames
};

struct Drift {
    int sensor;         // row * 8 + column
    double firstHalf;   // mean of the first half of the steady part
    double secondHalf;  // and of the second
};

struct SteadyReading {
    std::size_t first;   // the first steady frame
    std::size_t frames;  // how many
    std::array<SensorReading, sensorCount> sensors;
    // The sensor that drifts most, if any does.
    std::optional<Drift> drift;
};

// Throws std::runtime_error when the steady part has fewer than
// minSteadyFrames frames. trim: 0 to below 0.5.
SteadyReading steadyReading(const Recording& recording, double trim);

}  // namespace caltool

#endif
