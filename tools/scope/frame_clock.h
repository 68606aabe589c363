// Places frames in time by the device's frame counter, which counts every
// acquired frame: a gap in it is frames lost (the device's backlog
// overflowed), and the time of a frame is its number over the frame rate.
#ifndef KRA64_SCOPE_FRAME_CLOCK_H
#define KRA64_SCOPE_FRAME_CLOCK_H

#include <cstdint>

namespace scope {

class FrameClock {
public:
    explicit FrameClock(double frameRate) : frameRate(frameRate) {}

    // The frame's time in seconds since the first frame. A counter that
    // does not move forward (wrapped back, restarted or not counting)
    // counts as the next frame.
    double place(uint32_t counter);

    uint64_t framesLost() const { return lost; }

private:
    double frameRate;
    bool started = false;
    uint32_t lastCounter = 0;
    uint64_t frameNumber = 0;
    uint64_t lost = 0;
};

}  // namespace scope

#endif
