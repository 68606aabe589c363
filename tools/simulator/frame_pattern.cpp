/*
 * Computes each simulated frame as a pure function of the seed, the frame number, the rate and the
 * device settings. mix hashes the seed with a frame and channel into noise, and with a sensor
 * number into that sensor's fixed gain and bend. sensorValue shapes the pressure of the chosen
 * pattern over the matrix and scales it by the column sensitivity. generate fills the analog
 * inputs, sensors, digital ports, counter and triggers. No state changes between frames, so any
 * frame can be made again in any order.
 */
#include "simulator/frame_pattern.h"

#include "device/device_limits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace TavoKraSim {

namespace {

constexpr double pi = 3.14159265358979323846;
// Salts the seed for the sensors' responses, apart from the noise.
constexpr uint64_t responseSalt = 0x6C6F6164u;

uint64_t mix(uint64_t x) {
    // splitmix64's finaliser: neighbouring inputs give unrelated outputs.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A value in [0, 1) from the top 24 bits.
double unitOf(uint64_t bits) {
    // bits >> 40 keeps 24 bits, and dividing by 2^24 puts the largest value just under 1.
    return static_cast<double>(bits >> 40) / static_cast<double>(1u << 24);
}

// A sine that runs one full period in `period` seconds, shifted by `phase` radians.
double wave(double seconds, double period, double phase = 0.0) {
    return std::sin(2.0 * pi * seconds / period + phase);
}

}  // namespace

Pattern Pattern::load(double newtons) {
    Pattern pattern(steadyLoad);
    pattern.newtons = newtons;
    return pattern;
}

bool operator==(const Pattern& a, const Pattern& b) {
    // newtons is compared for every kind, so two equal kinds other than steadyLoad compare equal
    // as long as newtons stays 0 for them.
    return a.kind == b.kind && a.newtons == b.newtons;
}

std::optional<Pattern> patternNamed(const std::string& name) {
    // steadyLoad cannot be found by name, since it needs a value.
    for (Pattern::Kind kind : {Pattern::movingSpot, Pattern::ripple, Pattern::still}) {
        if (name == patternName(kind)) {
            return Pattern(kind);
        }
    }
    return std::nullopt;
}

std::string patternName(const Pattern& pattern) {
    switch (pattern.kind) {
    case Pattern::movingSpot:
        return "spot";
    case Pattern::ripple:
        return "ripple";
    case Pattern::still:
        return "still";
    case Pattern::steadyLoad: {
        char text[48];
        std::snprintf(text, sizeof text, "load %g N", pattern.newtons);
        return text;
    }
    }
    // Reached only for a value outside the enum.
    return "spot";
}

SensorResponse sensorResponse(uint64_t seed, int32_t sensor) {
    // Each sensor gets its own salted input, two apart per sensor. A second mix of `base` gives a
    // bend that does not follow the gain.
    const uint64_t base = mix(seed ^ mix(responseSalt + 2u * static_cast<uint64_t>(sensor)));
    return SensorResponse{0.8 + 0.4 * unitOf(base), 0.05 + 0.1 * unitOf(mix(base))};
}

float loadedSensorValue(const SensorResponse& response, double newtons, int32_t sensitivity) {
    // Example: 100 N at the highest sensitivity with gain 1 and bend 0.1 gives p = 1 and 4 × 1 × 1
    // / 1.1 ≈ 3.64 V.
    const double p = newtons / ratedLoad;
    const double volts =
        fullScale * sensitivity / TavoKra::maxSensitivity * response.gain * p / (1.0 + response.bend * p);
    return static_cast<float>(volts);
}

FramePattern::FramePattern(uint64_t seed, Pattern pattern) : seed(seed), pattern(pattern) {
    // The responses are drawn once here, so steadyLoad frames do no hashing per sensor.
    for (int32_t i = 0; i < sensorInputCount; ++i) {
        responses[static_cast<size_t>(i)] = sensorResponse(seed, i);
    }
}

float FramePattern::noise(int64_t frame, int32_t channel) const {
    // frame × 128 + channel gives each channel of each frame its own input, as long as channel
    // numbers stay below 128.
    const uint64_t bits = mix(seed ^ mix(static_cast<uint64_t>(frame) * 128u + static_cast<uint64_t>(channel)));
    // Maps [0, 1) onto [-1, 1) and scales it by noiseAmplitude.
    return static_cast<float>((2.0 * unitOf(bits) - 1.0) * noiseAmplitude);
}

float FramePattern::sensorValue(int32_t row, int32_t column, double seconds, int32_t sensitivity) const {
    const double gain = fullScale * sensitivity / TavoKra::maxSensitivity;
    double pressure = 0.0;
    switch (pattern.kind) {
    case Pattern::movingSpot: {
        // The spot's centre moves within 3.5 ± 3.2 on each axis, with periods of 6.1 s and 4.3 s.
        // It is a Gaussian of width 1.2, and its strength pulses between 0.5 and 1.
        const double x = 3.5 + 3.2 * wave(seconds, 6.1);
        const double y = 3.5 + 3.2 * wave(seconds, 4.3, 1.0);
        const double d2 = (column - x) * (column - x) + (row - y) * (row - y);
        pressure = (0.75 + 0.25 * wave(seconds, 2.7)) * std::exp(-d2 / (2.0 * 1.2 * 1.2));
        break;
    }
    case Pattern::ripple: {
        const double d = std::hypot(column - 3.5, row - 3.5);
        // Pressure runs from 0 to 1, in rings 4 units apart that move outward with a period of 1.5
        // s.
        pressure = 0.5 + 0.5 * std::sin(2.0 * pi * (seconds / 1.5 - d / 4.0));
        break;
    }
    case Pattern::still: {
        const double d2 = (column - 3.5) * (column - 3.5) + (row - 3.5) * (row - 3.5);
        pressure = std::exp(-d2 / (2.0 * 1.5 * 1.5));
        break;
    }
    case Pattern::steadyLoad:
        // steadyLoad gives the sensor's own response directly, with no pressure shape; the index
        // matches generate's row-by-row numbering.
        return loadedSensorValue(responses[static_cast<size_t>(row * matrixColumns + column)], pattern.newtons,
                                 sensitivity);
    }
    return static_cast<float>(gain * pressure);
}

void FramePattern::generate(int64_t frame, double frameRate, const FrameInputs& inputs, float* floats,
                            int32_t* integers) const {
    // Time comes from the frame number, not the clock: frame 250 at 100 frames/s is 2.5 s.
    const double seconds = static_cast<double>(frame) / frameRate;

    for (int32_t i = 0; i < analogInputCount; ++i) {
        // Analog input i is a sine of amplitude 1 + 0.5·i and period 3 + 2·i seconds, plus noise.
        floats[i] = static_cast<float>((1.0 + 0.5 * i) * wave(seconds, 3.0 + 2.0 * i)) + noise(frame, i);
    }
    for (int32_t i = 0; i < sensorInputCount; ++i) {
        const int32_t row = i / matrixColumns;
        const int32_t column = i % matrixColumns;
        floats[analogInputCount + i] =
            sensorValue(row, column, seconds, inputs.sensitivity[column]) + noise(frame, analogInputCount + i);
    }

    // Lines not enabled as outputs read what is wired to them: a walking bit
    // on port 0, a slow count on port 1.
    const int64_t quarterSeconds = static_cast<int64_t>(seconds * 4.0);
    // Example: at 2.6 s quarterSeconds is 10, so port 0 sets bit (5 % ioLinesPerPort) and port 1
    // reads 10.
    const int32_t wired[digitalPortCount] = {
        1 << static_cast<int32_t>((quarterSeconds / 2) % ioLinesPerPort),
        static_cast<int32_t>(quarterSeconds % 256),
    };
    const int32_t lineMask = (1 << ioLinesPerPort) - 1;
    for (int32_t p = 0; p < digitalPortCount; ++p) {
        const int32_t outputs = inputs.outputEnableMask[p] & lineMask;
        // Lines enabled as outputs read outputValue, the rest the wired value; lineMask drops the
        // enable bits above the port's lines.
        integers[p] = (wired[p] & ~outputs) | (inputs.outputValue[p] & outputs);
    }

    // The counter counts acquired frames; wrapping is the device's, as on
    // real hardware.
    integers[digitalPortCount] = inputs.counterEnabled ? static_cast<int32_t>(static_cast<uint32_t>(frame + 1)) : 0;

    // Trigger i fires on one frame every i + 1 seconds.
    const int64_t framesPerSecond = std::max<int64_t>(1, std::llround(frameRate));
    // framesPerSecond is at least 1 so the modulo never divides by zero for rates under 0.5. At
    // 100 frames/s trigger 0 fires on frames 0, 100, 200 and trigger 1 on 0, 200, 400.
    for (int32_t t = 0; t < triggerCount; ++t) {
        integers[digitalPortCount + counterCount + t] = frame % (framesPerSecond * (t + 1)) == 0 ? 1 : 0;
    }
}

}  // namespace TavoKraSim
