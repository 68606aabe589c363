#include "calibration/calibration_curve.h"

#include <algorithm>
#include <cmath>

namespace TavoKra {

namespace {

// Each step is rounded to single precision on its own (the target is built
// without FMA contraction): division, then multiplication, then addition.
float lineValue(const CalibrationPoint& a, const CalibrationPoint& b, float t) {
    const float rise = b.y - a.y;
    const float scaled = rise * t;
    return a.y + scaled;
}

float fraction(const CalibrationPoint& a, const CalibrationPoint& b, float raw) {
    const float offset = raw - a.x;
    const float width = b.x - a.x;
    return offset / width;
}

}  // namespace

void CalibrationCurve::insert(const CalibrationPoint& point) {
    std::size_t i = 0;
    while (i < points_.size() && point.x > points_[i].x) ++i;
    points_.insert(points_.begin() + static_cast<std::ptrdiff_t>(i), point);
    findSortedPrefix();
}

void CalibrationCurve::assign(std::vector<CalibrationPoint> pointsAsRead) {
    // Read in strictly ascending x, as tools write curves: already the order
    // the insertions give, and all of it the sorted prefix.
    const auto notBefore = [](const CalibrationPoint& l, const CalibrationPoint& r) { return !(l.x < r.x); };
    if (std::adjacent_find(pointsAsRead.begin(), pointsAsRead.end(), notBefore) == pointsAsRead.end() &&
        (pointsAsRead.size() != 1 || !std::isnan(pointsAsRead.front().x))) {
        points_ = std::move(pointsAsRead);
        sortedPrefix_ = points_.size();
        return;
    }
    // One by one, every point is placed within the run of points read since
    // the last not-a-number x, which stays at the front and ends that run's
    // scan. So the result is the runs in reverse reading order, each sorted
    // with the later of equal x first, and every not-a-number point just
    // after the run read after it. Reversing makes "later first" the stable
    // order and puts runs and not-a-numbers where they belong.
    std::reverse(pointsAsRead.begin(), pointsAsRead.end());
    auto runStart = pointsAsRead.begin();
    const auto byX = [](const CalibrationPoint& l, const CalibrationPoint& r) { return l.x < r.x; };
    for (auto it = pointsAsRead.begin();; ++it) {
        if (it == pointsAsRead.end() || std::isnan(it->x)) {
            std::stable_sort(runStart, it, byX);
            if (it == pointsAsRead.end()) break;
            runStart = it + 1;
        }
    }
    points_ = std::move(pointsAsRead);
    findSortedPrefix();
}

void CalibrationCurve::findSortedPrefix() {
    std::size_t length = 0;
    while (length < points_.size() && !std::isnan(points_[length].x) &&
           (length == 0 || points_[length - 1].x <= points_[length].x)) {
        ++length;
    }
    sortedPrefix_ = length;
}

float CalibrationCurve::evaluate(float raw) const {
    const std::size_t n = points_.size();
    if (n == 0) return raw;

    if (n == 1) {
        const CalibrationPoint& p = points_[0];
        const CalibrationPoint origin{0.0f, 0.0f};
        if (p.x < 0.0f) return lineValue(p, origin, fraction(p, origin, raw));
        if (p.x > 0.0f) return lineValue(origin, p, fraction(origin, p, raw));
        // On the y axis (or not a number): the line towards (1, 1).
        const CalibrationPoint one{1.0f, 1.0f};
        return lineValue(p, one, fraction(p, one, raw));
    }

    // The segment starts at the last point of the leading run whose x raw
    // exceeds. Over the sorted prefix "raw exceeds x" holds for a leading
    // part only, so bisection finds where it stops; past the prefix the scan
    // goes on point by point.
    const auto prefixEnd = points_.begin() + static_cast<std::ptrdiff_t>(sortedPrefix_);
    std::size_t exceeded = static_cast<std::size_t>(
        std::lower_bound(points_.begin(), prefixEnd, raw, [](const CalibrationPoint& p, float x) { return p.x < x; }) -
        points_.begin());
    if (exceeded == sortedPrefix_) {
        while (exceeded < n && raw > points_[exceeded].x) ++exceeded;
    }
    std::size_t k = exceeded == 0 ? 0 : exceeded - 1;
    if (k == n - 1) k = n - 2;
    const CalibrationPoint& a = points_[k];
    const CalibrationPoint& b = points_[k + 1];
    const float t = b.x == a.x ? 0.0f : fraction(a, b, raw);
    return lineValue(a, b, t);
}

}  // namespace TavoKra
