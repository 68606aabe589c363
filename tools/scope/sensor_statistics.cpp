/*
 * Collects per-sensor statistics over a run, one frame of readings at a time, and flags sensors
 * that look stuck or dead next to their neighbours. `add` is called once per frame and updates the
 * minimum, maximum, running mean and sum of squared deviations for each sensor. `summaries` can be
 * called at any point. It turns that state into a standard deviation and compares each sensor's
 * span with the spans of its neighbours on the square matrix.
 */
#include "scope/sensor_statistics.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace scope {

const char* const flagRule =
    "A sensor is flagged \"stuck\" when its reading never changed while one of\n"
    "its up to 8 neighbours changed, and \"dead\" when its span (maximum - minimum)\n"
    "is below a tenth of the median span of its neighbours while that median\n"
    "span is at least 5 (the neighbours responded).\n";

void SensorStatistics::add(const Readings& readings) {
    ++count;
    for (std::size_t k = 0; k < TavoKra::sensorCount; ++k) {
        const double value = readings[k];
        // The first frame seeds minimum and maximum, because the zero-filled arrays would
        // otherwise pull them towards 0.
        if (count == 1) {
            minimum[k] = maximum[k] = value;
        } else {
            minimum[k] = std::min(minimum[k], value);
            maximum[k] = std::max(maximum[k], value);
        }
        // Welford's update. For readings 2 then 4: the mean goes 2 → 3, and squares goes 0 → 0 +
        // 2·(4−3) = 2.
        const double delta = value - mean[k];
        mean[k] += delta / static_cast<double>(count);
        squares[k] += delta * (value - mean[k]);
    }
}

std::array<SensorSummary, TavoKra::sensorCount> SensorStatistics::summaries() const {
    std::array<SensorSummary, TavoKra::sensorCount> result;
    if (count == 0) return result;
    std::array<double, TavoKra::sensorCount> span{};
    for (std::size_t k = 0; k < TavoKra::sensorCount; ++k) {
        result[k].minimum = minimum[k];
        result[k].maximum = maximum[k];
        result[k].mean = mean[k];
        // Population deviation (divides by count, not count − 1). For the readings 2, 4 this is
        // √(2/2) = 1.
        result[k].standardDeviation = std::sqrt(squares[k] / static_cast<double>(count));
        span[k] = maximum[k] - minimum[k];
    }
    const int size = TavoKra::matrixSize;
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            std::vector<double> neighbours;
            for (int r = row - 1; r <= row + 1; ++r) {
                for (int c = column - 1; c <= column + 1; ++c) {
                    // Skips the sensor itself and cells off the grid, so a corner sees 3
                    // neighbours, an edge 5 and an inner cell 8.
                    if ((r == row && c == column) || r < 0 || c < 0 || r >= size || c >= size) continue;
                    neighbours.push_back(span[static_cast<std::size_t>(r * size + c)]);
                }
            }
            std::sort(neighbours.begin(), neighbours.end());
            const std::size_t n = neighbours.size();
            // For corner spans {1, 3, 9} the median is 3. For an inner cell it is the average of
            // the 4th and 5th sorted spans.
            const double median = n % 2 == 1 ? neighbours[n / 2] : (neighbours[n / 2 - 1] + neighbours[n / 2]) / 2.0;
            const std::size_t k = static_cast<std::size_t>(row * size + column);
            // After the sort, back() is the largest neighbour span, so "any neighbour changed"
            // means it is above 0. Stuck is tested first and wins over dead.
            if (span[k] == 0.0 && neighbours.back() > 0.0) {
                result[k].flag = "stuck";
            } else if (median >= respondingSpan && span[k] < deadShare * median) {
                result[k].flag = "dead";
            }
        }
    }
    return result;
}

}  // namespace scope
