// A piecewise-linear calibration curve over support points sorted by x.
#ifndef KRA64_CALIBRATION_CALIBRATION_CURVE_H
#define KRA64_CALIBRATION_CALIBRATION_CURVE_H

#include "calibration/calibration_point.h"

#include <cstddef>
#include <vector>

namespace TavoKra {

class CalibrationCurve {
public:
    // Puts the point before the first point whose x it does not exceed: among
    // equal x the newest point comes first; a not-a-number x goes to the front.
    void insert(const CalibrationPoint& point);

    // The curve that clearing and then inserting pointsAsRead one by one, in
    // their order, would give; in n log n rather than n^2.
    void assign(std::vector<CalibrationPoint> pointsAsRead);

    void clear() {
        points_.clear();
        sortedPrefix_ = 0;
    }

    std::size_t pointCount() const { return points_.size(); }
    const CalibrationPoint& point(std::size_t index) const { return points_[index]; }
    const std::vector<CalibrationPoint>& points() const { return points_; }

    // Linear interpolation between the points, extrapolation beyond them; an
    // empty curve returns raw unchanged. Never allocates.
    float evaluate(float raw) const;

private:
    void findSortedPrefix();

    std::vector<CalibrationPoint> points_;
    // Length of the leading run of points whose x are numbers in ascending
    // order: evaluate finds its segment there by bisection.
    std::size_t sortedPrefix_ = 0;
};

}  // namespace TavoKra

#endif
