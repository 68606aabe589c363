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

enum class Pattern {
    movingSpot,  // a pressure spot wandering over the matrix
    ripple,      // rings spreading from the middle of the matrix
    still,       // a steady spot in the middle: easy to check by eye
};

std::optional<Pattern> patternNamed(const std::string& name);
const char* patternName(Pattern pattern);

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
};

}  // namespace TavoKraSim

#endif
