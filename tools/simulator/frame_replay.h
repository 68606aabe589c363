// A kra64-scope recording served as a device's frames: each row at its
// recorded time after the start of acquisition, the whole recording again
// from the beginning once it has been served. The recording holds the
// counter, digital port 1, the 64 sensors and the 4 analog inputs; digital
// port 0 and the triggers read 0, and the device's settings (sensitivities,
// outputs) do not change what was recorded. The sensitivities a recording
// holds are read past: recordings with and without them replay alike.
#ifndef KRA64_SIMULATOR_FRAME_REPLAY_H
#define KRA64_SIMULATOR_FRAME_REPLAY_H

#include "simulator/device_layout.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace TavoKraSim {

class FrameReplay {
public:
    // Reads the recording; throws std::runtime_error naming the file, the
    // line and what is wrong with it.
    static FrameReplay load(const std::string& path);

    std::size_t frames() const { return offsets.size(); }
    // Seconds one pass over the recording takes.
    double cycleSeconds() const { return cycle; }

    // How many frames are due `seconds` after the start of acquisition,
    // counting the passes before the current one.
    int64_t framesDue(double seconds) const;
    // Frame `frame` (counted from the start, over all passes) in the read
    // layout.
    void generate(int64_t frame, float* floats, int32_t* integers) const;

private:
    struct Row {
        uint32_t counter;
        int32_t port;
        std::array<float, sensorInputCount> sensors;
        std::array<float, analogInputCount> analogInputs;
    };

    FrameReplay() = default;

    // Due time of each row within a pass, rising.
    std::vector<double> offsets;
    std::vector<Row> rows;
    double cycle = 0.0;
};

}  // namespace TavoKraSim

#endif
