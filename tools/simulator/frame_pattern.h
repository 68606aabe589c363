// What a simulated KRA64 measures: the values of one frame as a pure
// function of the frame's number, so that a frame looks the same however
// the reads cut the stream.
#ifndef KRA64_SIMULATOR_FRAME_PATTERN_H
#define KRA64_SIMULATOR_FRAME_PATTERN_H

#include "simulator/device_layout.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace TavoKraSim {

// What the simulated sensors feel.
struct Pattern {
    enum Kind {
        movingSpot,  // a pressure spot wandering over the matrix
        ripple,      // rings spreading from the middle of the matrix
        still,       // a steady spot in the middle: easy to check by eye
        steadyLoad,  // a known load on every sensor, for calibration
    };

    Pattern(Kind kind = movingSpot) : kind(kind) {}
    // Every sensor pressed with `newtons`, held steady.
    static Pattern load(double newtons);

    Kind kind;
    double newtons = 0.0;  // steadyLoad only
};

bool operator==(const Pattern& a, const Pattern& b);
inline bool operator!=(const Pattern& a, const Pattern& b) {
    return !(a == b);
}

// The patterns that take no value: spot, ripple, still.
std::optional<Pattern> patternNamed(const std::string& name);
// "spot", ..., "load 40 N".
std::string patternName(const Pattern& pattern);

// How a sensor of a simulated array answers a steady load: the output at
// the highest sensitivity is fullScale * gain * p / (1 + bend * p) volts,
// with p the load over ratedLoad; it scales with the column sensitivity
// like every pattern. gain and bend are the sensor's own, drawn from the
// device's seed, so an array with one seed is the same array every run.
struct SensorResponse {
    double gain;  // 0.8 to 1.2
    double bend;  // 0.05 to 0.15: the mild saturation
};
constexpr double ratedLoad = 100.0;  // newtons
constexpr double maxLoad = 1000.0;
SensorResponse sensorResponse(uint64_t seed, int32_t sensor);
// The device value of a sensor under a load, without noise.
float loadedSensorValue(const SensorResponse& response, double newtons, int32_t sensitivity);

// Every sensor value carries uniform noise in [-noiseAmplitude,
// noiseAmplitude) volts, drawn from the seed and the frame number.
constexpr double noiseAmplitude = 0.01;
// The sensor output at full pressure and the highest sensitivity, volts.
constexpr double fullScale = 4.0;

// The settings a frame depends on.
struct FrameInputs {
    std::array<int32_t, matrixColumns> sensitivity;
    std::array<int32_t, digitalPortCount> outputEnableMask;
    std::array<int32_t, digitalPortCount> outputValue;
    bool counterEnabled;
};

class FramePattern {
public:
    FramePattern(uint64_t seed, Pattern pattern);

    // Frame number `frame` of an acquisition at `frameRate`, in the full
    // read layout.
    void generate(int64_t frame, double frameRate, const FrameInputs& inputs, float* floats, int32_t* integers) const;

private:
    float sensorValue(int32_t row, int32_t column, double seconds, int32_t sensitivity) const;
    float noise(int64_t frame, int32_t channel) const;

    uint64_t seed;
    Pattern pattern;
    std::array<SensorResponse, sensorInputCount> responses{};
};

}  // namespace TavoKraSim

#endif
