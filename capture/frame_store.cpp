#include "capture/frame_store.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace TavoKra {

namespace {

// Four single-precision values added lane by lane: the same IEEE additions
// as four scalar ones, in one instruction.
using Lanes = float __attribute__((vector_size(16)));
constexpr int laneWidth = 4;
constexpr int valueCount = sensorCount + analogInputCount;
constexpr int laneCount = valueCount / laneWidth;
static_assert(valueCount % laneWidth == 0, "the summed values fill whole lanes");
static_assert(offsetof(SensorFrame, analogInputs) == sizeof(float) * sensorCount,
              "the analog inputs follow the sensors without a gap");

Lanes lanesAt(const SensorFrame* frame, int lane) {
    Lanes values;
    std::memcpy(&values, reinterpret_cast<const unsigned char*>(frame) + lane * sizeof(Lanes), sizeof(Lanes));
    return values;
}

// Adds lanes first + i... of the frames end - 1, end - 2, ..., begin to sums,
// in that order. Some of the lanes at a time, each with a sum of its own, so
// that the sums stay in registers while the frames pass.
template <int first, int... i>
void addNewestFirst(Lanes* sums, const SensorFrame* begin, const SensorFrame* end, std::integer_sequence<int, i...>) {
    Lanes partial[] = {sums[first + i]...};
    for (const SensorFrame* frame = end; frame != begin;) {
        --frame;
        ((partial[i] += lanesAt(frame, first + i)), ...);
    }
    ((sums[first + i] = partial[i]), ...);
}

// Frames summed by both halves of the lanes before the next ones come: few
// enough to stay in the first-level cache, so that each frame is read from
// memory once.
constexpr std::size_t framesPerChunk = 64;

void addNewestFirst(Lanes* sums, const SensorFrame* begin, const SensorFrame* end) {
    constexpr int half = laneCount / 2;
    while (end != begin) {
        const SensorFrame* chunk = end - std::min<std::size_t>(static_cast<std::size_t>(end - begin), framesPerChunk);
        addNewestFirst<0>(sums, chunk, end, std::make_integer_sequence<int, half>());
        addNewestFirst<half>(sums, chunk, end, std::make_integer_sequence<int, laneCount - half>());
        end = chunk;
    }
}

// Sums divided by the number of frames. By a power of two (1, 8, 64 ...,
// the counts a host usually sets) the lanes are multiplied by its
// reciprocal instead: both operations round the same exact quotient, so the
// bits are those of the division, at a fraction of its cost.
class Quotient {
public:
    explicit Quotient(std::size_t count) : byReciprocal((count & (count - 1)) == 0) {
        const float n = static_cast<float>(count);
        const float factor = byReciprocal ? 1.0f / n : n;
        factor_ = Lanes{factor, factor, factor, factor};
    }
    Lanes operator()(Lanes sum) const { return byReciprocal ? sum * factor_ : sum / factor_; }

private:
    bool byReciprocal;
    Lanes factor_;
};

std::size_t powerOfTwoAtLeast(std::size_t n) {
    std::size_t power = 1;
    while (power < n) power *= 2;
    return power;
}

}  // namespace

void FrameStore::resize(std::size_t capacity) {
    std::vector<SensorFrame> resized(capacity);
    for (std::size_t i = 0; i < count_; ++i) resized[i] = ring_[slot(i)];
    ring_.swap(resized);
    head_ = 0;
}

void FrameStore::append(const std::vector<SensorFrame>& batch) {
    if (batch.empty()) return;
    if (count_ + batch.size() > ring_.size()) resize(powerOfTwoAtLeast(count_ + batch.size()));
    for (const SensorFrame& frame : batch) copyFrame(ring_[slot(count_++)], frame);
    meanKept_ = false;
}

void FrameStore::keepNewest(std::size_t count) {
    if (count_ <= count) return;
    head_ = slot(count_ - count);
    count_ = count;
    meanKept_ = false;
    // Gives back what a much larger count needed, keeping room to double.
    if (ring_.size() > 64 && count_ <= ring_.size() / 8)
        resize(powerOfTwoAtLeast(std::max<std::size_t>(count_, 1) * 2));
}

void FrameStore::clear() {
    std::vector<SensorFrame>().swap(ring_);
    head_ = 0;
    count_ = 0;
    meanKept_ = false;
}

const SensorFrame& FrameStore::average() {
    if (meanKept_) return mean_;
    meanKept_ = true;
    if (count_ == 0) {
        mean_ = SensorFrame{};
        return mean_;
    }
    const SensorFrame& newest = ring_[slot(count_ - 1)];
    mean_.digitalPort = newest.digitalPort;
    mean_.counter = newest.counter;

    // The sums start from zero, as the specified arithmetic does: a single
    // frame's -0 becomes +0. Each lane is then divided: the same IEEE
    // division per value as a scalar one, stored lane by lane into the kept
    // mean. The ring's fields are read once, into locals, since those
    // stores could otherwise change them.
    const SensorFrame* const ring = ring_.data();
    const std::size_t head = head_;
    const std::size_t count = count_;
    const Quotient quotient(count);
    unsigned char* const mean = reinterpret_cast<unsigned char*>(&mean_);
    const auto store = [mean](int lane, Lanes value) {
        std::memcpy(mean + lane * sizeof(Lanes), &value, sizeof(Lanes));
    };
    if (count == 1) {
        const SensorFrame* const frame = ring + head;
        for (int lane = 0; lane < laneCount; ++lane) store(lane, quotient(Lanes{} + lanesAt(frame, lane)));
    } else {
        Lanes sums[laneCount] = {};
        const std::size_t end = head + count;
        if (end <= ring_.size()) {
            addNewestFirst(sums, ring + head, ring + end);
        } else {
            addNewestFirst(sums, ring, ring + (end - ring_.size()));
            addNewestFirst(sums, ring + head, ring + ring_.size());
        }
        for (int lane = 0; lane < laneCount; ++lane) store(lane, quotient(sums[lane]));
    }
    return mean_;
}

}  // namespace TavoKra
