/*
 * Turns recordings under known loads into calibration points and warnings. chooseSensitivities
 * first fixes each column's sensitivity from the recordings that give that column a load.
 * fitCalibration then pools each applying recording's frame count, mean and spread into one Pool
 * per position and load; a std::map keeps the loads rising. Each pool becomes one MeasuredPoint (x
 * the mean, y the load) and one TablePoint, with positions in row-major order. pointWarnings then
 * checks each position's points in rising load.
 */
#include "caltool/calibration_fit.h"

#include "caltool/number_format.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace caltool {

namespace {

// The frames of one position under one load, pooled over recordings.
struct Pool {
    double frames = 0.0;
    double mean = 0.0;
    double squares = 0.0;  // sum of squared deviations from mean

    // Merges a group of n frames with mean m and sample spread into the pool: (n - 1) * spread²
    // gives back the group's own squared deviations, and the delta term adds those between the two
    // means. Example: add(10, 5, 1) on an empty pool gives frames 10, mean 5, squares 9. A
    // following add(10, 7, 1) adds 9 + 4 * 10 * 10 / 20 = 29, giving squares 38 and mean 6.
    void add(double n, double m, double spread) {
        const double total = frames + n;
        const double delta = m - mean;
        squares += (n - 1.0) * spread * spread + delta * delta * frames * n / total;
        mean += delta * n / total;
        frames = total;
    }
    // Sample standard deviation over all pooled frames: squares 38 over 20 frames gives sqrt(38 /
    // 19) = sqrt(2). Zero for one frame or none.
    double spread() const { return frames > 1.0 ? std::sqrt(squares / (frames - 1.0)) : 0.0; }
};

int sensitivityOf(const FitRecording& recording, int column) {
    // A recording that states no sensitivities is taken as made at the device's default.
    return recording.sensitivities ? (*recording.sensitivities)[static_cast<std::size_t>(column)] : defaultSensitivity;
}

bool loads(const FitRecording& recording, int column) {
    // An entry without a position loads every position, so it counts for every column.
    return std::any_of(recording.loads.begin(), recording.loads.end(),
                       [&](const LoadEntry& entry) { return !entry.position || entry.position->column == column; });
}

std::string namesText(const std::vector<std::string>& names) {
    // At most three names, then a count: five names give "a, b, c and 2 more".
    constexpr std::size_t shown = 3;
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < shown; ++i) text += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > shown) text += " and " + std::to_string(names.size() - shown) + " more";
    return text;
}

void chooseSensitivities(const std::vector<FitRecording>& recordings, CalibrationFit& fit) {
    for (int column = 0; column < matrixSize; ++column) {
        // Sensitivity -> the recordings at it, in table order.
        std::vector<std::pair<int, std::vector<std::string>>> used;
        for (const FitRecording& recording : recordings) {
            if (!loads(recording, column)) continue;
            const int s = sensitivityOf(recording, column);
            // A vector, not a map, so the sensitivities keep the order in which the recordings
            // first show them.
            auto found = std::find_if(used.begin(), used.end(), [&](const auto& u) { return u.first == s; });
            if (found == used.end()) found = used.insert(used.end(), {s, {}});
            found->second.push_back(recording.name);
        }
        if (used.empty()) {
            fit.sensitivities[static_cast<std::size_t>(column)] = defaultSensitivity;
            continue;
        }
        // max_element returns the first of equal largest counts, so on a tie the sensitivity seen
        // earliest wins.
        const auto chosen = std::max_element(
            used.begin(), used.end(), [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
        fit.sensitivities[static_cast<std::size_t>(column)] = chosen->first;
        // Only a column with two or more sensitivities warns; the text joins them as "31 (a, b),
        // 40 (c) and 50 (d)".
        if (used.size() == 1) continue;
        std::string made;
        for (std::size_t i = 0; i < used.size(); ++i) {
            made += std::string(i == 0                 ? ""
                                : i + 1 == used.size() ? " and "
                                                       : ", ") +
                    std::to_string(used[i].first) + " (" + namesText(used[i].second) + ")";
        }
        // The warning concerns every row of the column.
        std::vector<MatrixPosition> positions;
        for (int row = 0; row < matrixSize; ++row) positions.push_back(MatrixPosition{row, column});
        fit.warnings.push_back(
            CalibrationWarning{positions,
                               "column " + std::to_string(column) + ": recordings made at sensitivity " + made +
                                   ": a curve holds at one sensitivity; the file sets " + std::to_string(chosen->first),
                               WarningKind::sensitivityBetweenRecordings});
    }
}

std::string loadText(float load) {
    return shortText(load);
}

void pointWarnings(const MatrixPosition& at, const std::vector<MeasuredPoint>& points,
                   std::vector<CalibrationWarning>& warnings) {
    // The first pair that does not rise gives one warning for the position and ends the search; a
    // NaN counts as not rising because the test is negated.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const MeasuredPoint& a = points[i];
        const MeasuredPoint& b = points[i + 1];
        if (!(b.x > a.x)) {
            warnings.push_back(
                CalibrationWarning{{at},
                                   positionName(at) + ": the reading does not rise with the load: " + shortText(a.x) +
                                       " at " + loadText(a.y) + ", " + shortText(b.x) + " at " + loadText(b.y),
                                   WarningKind::readingNotRising});
            break;
        }
    }
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const MeasuredPoint& a = points[i];
        const MeasuredPoint& b = points[i + 1];
        const double step = std::fabs(static_cast<double>(b.x) - a.x);
        // Warns when the bands of two spreads to either side of each point meet: spreads 0.5 and
        // 0.5 against a step of 2 give 2 >= 2 and warn.
        if (2.0 * (a.spread + b.spread) >= step) {
            warnings.push_back(
                CalibrationWarning{{at},
                                   positionName(at) + ": the readings' spread (" + shortText(a.spread, 3) + " at " +
                                       loadText(a.y) + ", " + shortText(b.spread, 3) + " at " + loadText(b.y) +
                                       ") is large against the step between the loads (" + shortText(step, 3) + ")",
                                   WarningKind::spreadAgainstStep});
            break;
        }
    }
}

}  // namespace

CalibrationFit fitCalibration(const std::vector<FitRecording>& recordings) {
    CalibrationFit fit;
    chooseSensitivities(recordings, fit);

    // Per position: load -> pooled frames, in rising load.
    std::array<std::map<double, Pool>, matrixSize * matrixSize> pools;
    for (const FitRecording& recording : recordings) {
        for (const LoadEntry& entry : recording.loads) {
            for (int k = 0; k < sensorCount; ++k) {
                const MatrixPosition at{k / matrixSize, k % matrixSize};
                // An entry that names a position applies only there.
                if (entry.position && (entry.position->row != at.row || entry.position->column != at.column)) {
                    continue;
                }
                const SensorReading& sensor = recording.reading.sensors[static_cast<std::size_t>(k)];
                // operator[] makes an empty Pool at a load's first use; every sensor is weighted
                // by the recording's whole frame count.
                pools[static_cast<std::size_t>(k)][entry.load].add(static_cast<double>(recording.reading.frames),
                                                                   sensor.mean, sensor.spread);
            }
        }
    }
    for (int k = 0; k < sensorCount; ++k) {
        const MatrixPosition at{k / matrixSize, k % matrixSize};
        std::vector<MeasuredPoint>& measured = fit.measured[static_cast<std::size_t>(k)];
        for (const auto& [load, pool] : pools[static_cast<std::size_t>(k)]) {
            const MeasuredPoint point{static_cast<float>(pool.mean), static_cast<float>(load), pool.spread()};
            measured.push_back(point);
            fit.points.push_back(TablePoint{at, TavoKra::CalibrationPoint{point.x, point.y}});
        }
        pointWarnings(at, measured, fit.warnings);
    }
    return fit;
}

}  // namespace caltool
