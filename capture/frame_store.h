// The frames a Capture holds, oldest first, and their mean.
//
// The mean adds the frames from the newest to the oldest in single
// precision and divides by their number, whatever that number. It is made
// faster without changing a single addition: the frames lie in one ring of
// contiguous slots, each of the 68 values is summed in its own lane of a
// vector, and a mean is kept and handed out again until a frame comes or
// goes.
#ifndef KRA64_CAPTURE_FRAME_STORE_H
#define KRA64_CAPTURE_FRAME_STORE_H

#include "capture/sensor_frame.h"

#include <cstddef>
#include <vector>

namespace TavoKra {

class FrameStore {
public:
    void append(const std::vector<SensorFrame>& batch);
    // Drops the oldest frames until at most `count` remain.
    void keepNewest(std::size_t count);
    void clear();

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // The mean of the sensors and analog inputs of every frame held,
    // with the digital port and counter of the newest; all zero when empty.
    // Valid until the store next changes.
    const SensorFrame& average();

private:
    // Index in ring_ of the frame `fromOldest` places after the oldest.
    std::size_t slot(std::size_t fromOldest) const { return (head_ + fromOldest) & (ring_.size() - 1); }
    void resize(std::size_t capacity);

    // A power of two in size (or empty); count_ frames from head_ on, wrapping.
    std::vector<SensorFrame> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    // average() of the frames held, while meanKept_.
    SensorFrame mean_{};
    bool meanKept_ = false;
};

}  // namespace TavoKra

#endif
