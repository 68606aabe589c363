#include "capture/frame_store.h"

namespace TavoKra {

void FrameStore::append(const std::vector<SensorFrame>& batch) {
    for (const SensorFrame& frame : batch) {
        frames.push_back(frame);
        const uint64_t end = first + frames.size();
        if (end % blockFrames == 0) {
            const uint64_t block = end / blockFrames - 1;
            // A block whose oldest frames are gone already never counts.
            if (block * blockFrames < first) continue;
            if (blockSums.empty()) firstBlock = block;
            Sums sums{};
            addRange(sums, block * blockFrames, end);
            blockSums.push_back(sums);
        }
    }
}

void FrameStore::keepNewest(std::size_t count) {
    while (frames.size() > count) {
        frames.pop_front();
        ++first;
    }
    while (!blockSums.empty() && firstBlock * blockFrames < first) {
        blockSums.pop_front();
        ++firstBlock;
    }
}

void FrameStore::clear() {
    frames.clear();
    blockSums.clear();
    first = 0;
    firstBlock = 0;
}

void FrameStore::addRange(Sums& sums, uint64_t begin, uint64_t end) const {
    for (uint64_t index = begin; index < end; ++index) {
        const SensorFrame& frame = frames[static_cast<std::size_t>(index - first)];
        for (int k = 0; k < sensorCount; ++k) sums[k] += frame.sensors[k];
        for (int k = 0; k < analogInputCount; ++k) sums[sensorCount + k] += frame.analogInputs[k];
    }
}

SensorFrame FrameStore::average() const {
    SensorFrame result{};
    if (frames.empty()) return result;
    result.digitalPort = frames.back().digitalPort;
    result.counter = frames.back().counter;

    if (frames.size() <= exactLimit) {
        for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
            for (int k = 0; k < sensorCount; ++k) result.sensors[k] += frame->sensors[k];
            for (int k = 0; k < analogInputCount; ++k) result.analogInputs[k] += frame->analogInputs[k];
        }
        const float n = static_cast<float>(frames.size());
        for (int k = 0; k < sensorCount; ++k) result.sensors[k] /= n;
        for (int k = 0; k < analogInputCount; ++k) result.analogInputs[k] /= n;
        return result;
    }

    const uint64_t end = first + frames.size();
    const uint64_t blocksEnd = firstBlock + blockSums.size();
    Sums sums{};
    if (blockSums.empty()) {
        addRange(sums, first, end);
    } else {
        addRange(sums, first, firstBlock * blockFrames);
        for (const Sums& block : blockSums) {
            for (std::size_t k = 0; k < sums.size(); ++k) sums[k] += block[k];
        }
        addRange(sums, blocksEnd * blockFrames, end);
    }
    const double n = static_cast<double>(frames.size());
    for (int k = 0; k < sensorCount; ++k) result.sensors[k] = static_cast<float>(sums[k] / n);
    for (int k = 0; k < analogInputCount; ++k) result.analogInputs[k] = static_cast<float>(sums[sensorCount + k] / n);
    return result;
}

}  // namespace TavoKra
