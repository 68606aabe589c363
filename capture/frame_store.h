// The frames a Capture holds, oldest first, and their mean.
//
// The mean over a large store (up to Capture::maxAverageCount frames) must
// stay cheap enough for a simulation step, so the store keeps the sum of
// every full block of blockFrames frames, made once when the block fills.
// A mean then adds at most two partial blocks frame by frame and the sums of
// the blocks between them. A store of up to exactLimit frames is averaged
// frame by frame, newest first, in single precision.
#ifndef KRA64_CAPTURE_FRAME_STORE_H
#define KRA64_CAPTURE_FRAME_STORE_H

#include "capture/sensor_frame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace TavoKra {

class FrameStore {
public:
    static constexpr std::size_t blockFrames = 256;
    static constexpr std::size_t exactLimit = 1024;

    void append(const std::vector<SensorFrame>& batch);
    // Drops the oldest frames until at most `count` remain.
    void keepNewest(std::size_t count);
    void clear();

    std::size_t size() const { return frames.size(); }
    bool empty() const { return frames.empty(); }

    // The mean of the sensors and analog inputs of every frame held,
    // with the digital port and counter of the newest; all zero when empty.
    SensorFrame average() const;

private:
    // The sensors, then the analog inputs.
    using Sums = std::array<double, sensorCount + analogInputCount>;

    void addRange(Sums& sums, uint64_t begin, uint64_t end) const;

    std::deque<SensorFrame> frames;
    // Absolute number of frames.front(); frames are numbered in arrival order.
    uint64_t first = 0;
    // Sums of the full blocks that start at or after `first`, oldest first;
    // block k holds frames k * blockFrames ... (k + 1) * blockFrames - 1.
    std::deque<Sums> blockSums;
    uint64_t firstBlock = 0;
};

}  // namespace TavoKra

#endif
