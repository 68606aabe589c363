#include "capture/frame_store.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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

// Adds lanes first .. first + count - 1 of the frames end - 1, end - 2, ...,
// begin to sums, in that order. A part of the lanes at a time, so that their
// sums stay in registers while the frames pass.
template <int first, int count>
void addNewestFirst(Lanes* sums, const SensorFrame* begin, const SensorFrame* end) {
    Lanes partial[count];
    for (int i = 0; i < count; ++i) partial[i] = sums[first + i];
    for (const SensorFrame* frame = end; frame != begin;) {
        --frame;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(frame);
        for (int i = 0; i < count; ++i) {
            Lanes values;
            std::memcpy(&values, bytes + (first + i) * sizeof(Lanes), sizeof(Lanes));
            partial[i] += values;
        }
    }
    for (int i = 0; i < count; ++i) sums[first + i] = partial[i];
}

void addNewestFirst(Lanes* sums, const SensorFrame* begin, const SensorFrame* end) {
    constexpr int half = laneCount / 2;
    addNewestFirst<0, half>(sums, begin, end);
    addNewestFirst<half, laneCount - half>(sums, begin, end);
}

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
    for (const SensorFrame& frame : batch) ring_[slot(count_++)] = frame;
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

SensorFrame FrameStore::average() {
    if (meanKept_) return mean_;
    SensorFrame result{};
    if (count_ > 0) {
        const SensorFrame& newest = ring_[slot(count_ - 1)];
        result.digitalPort = newest.digitalPort;
        result.counter = newest.counter;

        Lanes sums[laneCount] = {};
        const SensorFrame* ring = ring_.data();
        const std::size_t end = head_ + count_;
        if (end <= ring_.size()) {
            addNewestFirst(sums, ring + head_, ring + end);
        } else {
            addNewestFirst(sums, ring, ring + (end - ring_.size()));
            addNewestFirst(sums, ring + head_, ring + ring_.size());
        }
        float values[valueCount];
        std::memcpy(values, sums, sizeof(values));
        const float n = static_cast<float>(count_);
        for (int k = 0; k < sensorCount; ++k) result.sensors[k] = values[k] / n;
        for (int k = 0; k < analogInputCount; ++k) result.analogInputs[k] = values[sensorCount + k] / n;
    }
    mean_ = result;
    meanKept_ = true;
    return result;
}

}  // namespace TavoKra
