// A kra64-scope recording as fit reads it: per frame the 64 sensor values
// in the unit the module's curves take (the device value / 2.5 in single
// precision, as the capture thread turns a device frame into the frame it
// averages and calibrates), and the column sensitivities in force. The
// recording is a CSV table whose header names its columns: r<row>c<column>
// for the sensors and, in newer recordings, sens0 ... sens7 for the column
// sensitivities; other columns are not used.
#ifndef KRA64_CALTOOL_RECORDING_FILE_H
#define KRA64_CALTOOL_RECORDING_FILE_H

#include "caltool/matrix_position.h"
#include "device/sensor_layout.h"

#include <array>
#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace caltool {

using TavoKra::sensorCount;

struct Recording {
    std::size_t frames = 0;
    // Frame by frame, sensor k = row * 8 + column of frame f at f * 64 + k.
    std::vector<float> sensors;
    // The same in every frame; empty when the recording does not say.
    std::optional<std::array<int, matrixSize>> sensitivities;

    float sensor(std::size_t frame, int k) const { return sensors[frame * sensorCount + static_cast<std::size_t>(k)]; }
};

// Throws std::runtime_error naming the line and column: no header, a
// header without every sensor, a row of another length, a value that is no
// finite number, a sensitivity outside 0..63 or one that changes during
// the recording, more than maxRecordingFrames frames.
Recording readRecording(std::istream& input);

// Two hours at 50 frames per second.
constexpr std::size_t maxRecordingFrames = 360000;

// The value the module's curves take for a device value.
inline float moduleReading(float deviceValue) {
    return deviceValue / 2.5f;
}

}  // namespace caltool

#endif
