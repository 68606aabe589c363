/*
 * Finds the steady part of a recording by dropping the same number of frames at each end and
 * refusing a part shorter than minSteadyFrames. For each sensor it takes the mean and the standard
 * deviation over that part. It then compares the means of its two halves to find drift. Only the
 * sensor with the largest difference that passes both tests is kept as the drift.
 */
#include "caltool/steady_reading.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace caltool {

namespace {

struct Moments {
    double mean = 0.0;
    double variance = 0.0;  // of the frames, n - 1 in the divisor
};

// Two passes over the frames: the first finds the mean, the second sums squared deviations from
// it. count must be at least 1, and steadyReading ensures this, since at least 10 frames give
// halves of 5 or more. A single frame gives variance 0.
Moments momentsOf(const Recording& recording, int k, std::size_t first, std::size_t count) {
    double sum = 0.0;
    for (std::size_t f = first; f < first + count; ++f) sum += recording.sensor(f, k);
    Moments m;
    m.mean = sum / static_cast<double>(count);
    double squares = 0.0;
    for (std::size_t f = first; f < first + count; ++f) {
        const double d = recording.sensor(f, k) - m.mean;
        squares += d * d;
    }
    m.variance = count > 1 ? squares / static_cast<double>(count - 1) : 0.0;
    return m;
}

}  // namespace

SteadyReading steadyReading(const Recording& recording, double trim) {
    // Example: 105 frames with trim 0.1 give floor(10.5) = 10 frames dropped at each end, so
    // frames is 85.
    const std::size_t dropped = static_cast<std::size_t>(std::floor(static_cast<double>(recording.frames) * trim));
    const std::size_t frames = recording.frames - 2 * dropped;
    if (frames < minSteadyFrames) {
        throw std::runtime_error(std::to_string(recording.frames) + (recording.frames == 1 ? " frame" : " frames") +
                                 ": the steady part needs at least " + std::to_string(minSteadyFrames) +
                                 " after the first and last " + std::to_string(dropped) + " are dropped");
    }
    SteadyReading reading{dropped, frames, {}, std::nullopt};
    // With 85 frames the first half holds 42 frames and the second half holds 43, so the odd frame
    // goes to the second half.
    const std::size_t half = frames / 2;
    double worst = 0.0;
    for (int k = 0; k < sensorCount; ++k) {
        const Moments all = momentsOf(recording, k, dropped, frames);
        reading.sensors[static_cast<std::size_t>(k)] = SensorReading{all.mean, std::sqrt(all.variance)};
        const Moments a = momentsOf(recording, k, dropped, half);
        const Moments b = momentsOf(recording, k, dropped + half, frames - half);
        const double difference = std::fabs(b.mean - a.mean);
        const double standardError =
            std::sqrt(a.variance / static_cast<double>(half) + b.variance / static_cast<double>(frames - half));
        // The difference must beat the sensor's whole spread and four standard errors of the half
        // means, and it must also beat every earlier sensor. Example: half means 10.0 and 12.0,
        // spread 1.5 and standard error 0.3 make the difference 2.0 count as drift.
        if (difference > std::sqrt(all.variance) && difference > 4.0 * standardError && difference > worst) {
            worst = difference;
            reading.drift = Drift{k, a.mean, b.mean};
        }
    }
    return reading;
}

}  // namespace caltool
