/*
 * Lists what in a loaded calibration may read other than meant. curveWarnings checks one curve for
 * a single point, NaN values, runs of equal x, and y that neither rises nor falls throughout.
 * findWarnings runs it on every position, then adds column sensitivities outside the device range
 * and, once any curve exists, the diagonal positions that have none. kindLabel gives each kind a
 * plural heading.
 */
#include "caltool/calibration_warnings.h"

#include "caltool/number_format.h"
#include "device/device_limits.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace caltool {

namespace {

// The range the module's sensitivity inputs are clamped to: what the
// device accepts.
const int lowestSensitivity = TavoKra::minSensitivity;
const int highestSensitivity = TavoKra::maxSensitivity;

using TavoKra::CalibrationCurve;
using TavoKra::CalibrationPoint;

std::string pointText(const CalibrationPoint& point) {
    return "(" + floatText(point.x) + ", " + floatText(point.y) + ")";
}

void curveWarnings(const CalibrationCurve& curve, const MatrixPosition& position,
                   std::vector<CalibrationWarning>& warnings) {
    // Each warning here concerns just this curve's position, and its text starts with the
    // position's name.
    const auto add = [&](WarningKind kind, const std::string& text) {
        warnings.push_back(CalibrationWarning{{position}, positionName(position) + ": " + text, kind});
    };
    const std::vector<CalibrationPoint>& points = curve.points();
    const std::size_t n = points.size();
    // An empty curve gives no warning.
    if (n == 0) return;

    if (n == 1) {
        const CalibrationPoint& p = points[0];
        add(WarningKind::singlePoint, "a single point " + pointText(p) +
                                          (p.x == 0.0f ? ": reads along the line from it to (1, 1)"
                                                       : ": reads along the line through it and the origin"));
    }

    // A not-a-number x stops the module's search for the segment, so every
    // raw value beyond the point before it reads as not a number; below the
    // first point the first segment is used, which holds it when it is the
    // first or second point.
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isnan(points[i].x)) continue;
        if (i <= 1) {
            add(WarningKind::notANumber, "a point's x is not a number: every raw value reads as not a number");
        } else {
            add(WarningKind::notANumber, "a point's x is not a number: raw values above " + floatText(points[i - 1].x) +
                                             " read as not a number");
        }
        // Only the first NaN x matters, since the search stops there.
        break;
    }
    for (const CalibrationPoint& p : points) {
        // Only the first NaN y is reported.
        if (std::isnan(p.y)) {
            add(WarningKind::notANumber,
                "a point's y is not a number: raw values near x = " + floatText(p.x) + " read as not a number");
            break;
        }
    }

    // Walks runs of consecutive equal x: x = 1, 2, 2, 2, 3 gives one warning, "3 points with x =
    // 2". A NaN x equals nothing, so it never forms a run.
    for (std::size_t i = 0; i + 1 < n;) {
        std::size_t end = i + 1;
        while (end < n && points[end].x == points[i].x) ++end;
        if (end - i > 1) {
            std::string ys;
            for (std::size_t k = i; k < end; ++k) ys += (k == i ? "" : ", ") + floatText(points[k].y);
            add(WarningKind::equalX, std::to_string(end - i) + " points with x = " + floatText(points[i].x) +
                                         " (y = " + ys + "): the curve steps there");
        }
        // Jumps past the run, so each run warns once.
        i = end;
    }

    if (n >= 2) {
        bool rising = true;
        bool falling = true;
        const CalibrationPoint* previous = nullptr;
        for (const CalibrationPoint& p : points) {
            // NaN points are left out of the direction test, so each comparison is between
            // neighbouring numeric points.
            if (std::isnan(p.x) || std::isnan(p.y)) continue;
            if (previous != nullptr) {
                // The comparisons are strict, so an equal y clears both flags. y = 1, 3, 2 rises
                // then falls and warns. Fewer than two numeric points keep both flags true and
                // never warn.
                rising = rising && p.y > previous->y;
                falling = falling && p.y < previous->y;
            }
            previous = &p;
        }
        if (!rising && !falling) {
            add(WarningKind::notMonotonic, "y does not rise or fall throughout: two raw values give one reading");
        }
    }
}

}  // namespace

// A plural heading for each kind, such as "points with equal x".
std::string kindLabel(WarningKind kind) {
    switch (kind) {
    case WarningKind::singlePoint:
        return "single-point curves";
    case WarningKind::notANumber:
        return "values that are not a number";
    case WarningKind::equalX:
        return "points with equal x";
    case WarningKind::notMonotonic:
        return "curves that do not rise or fall throughout";
    case WarningKind::sensitivityRange:
        return "sensitivities outside the device's range";
    case WarningKind::diagonalWithoutCurve:
        return "output pins without a curve";
    case WarningKind::readingNotRising:
        return "readings that do not rise with the load";
    case WarningKind::spreadAgainstStep:
        return "spreads large against the step between loads";
    case WarningKind::sensitivityBetweenRecordings:
        return "sensitivities that differ between recordings";
    case WarningKind::sensitivityUnknown:
        return "recordings without sensitivities";
    case WarningKind::drift:
        return "drifting sensors";
    }
    // Reached only for a value outside the listed kinds.
    return "other things";
}

bool isDeviceSensitivity(int sensitivity) {
    // Both ends are inclusive.
    return sensitivity >= lowestSensitivity && sensitivity <= highestSensitivity;
}

// Matches on row and column; a warning with no positions concerns none.
bool CalibrationWarning::concerns(const MatrixPosition& at) const {
    for (const MatrixPosition& p : positions) {
        if (p.row == at.row && p.column == at.column) return true;
    }
    return false;
}

std::vector<CalibrationWarning> findWarnings(const TavoKra::FrameCalibrator& calibrator) {
    std::vector<CalibrationWarning> warnings;
    bool anyCurve = false;
    for (int row = 0; row < matrixSize; ++row) {
        for (int column = 0; column < matrixSize; ++column) {
            // curve and pointCount take the column first; for the diagonal check the order makes
            // no difference.
            const CalibrationCurve& curve = calibrator.curve(column, row);
            anyCurve = anyCurve || curve.pointCount() > 0;
            curveWarnings(curve, MatrixPosition{row, column}, warnings);
        }
    }
    for (int column = 0; column < matrixSize; ++column) {
        const int sensitivity = calibrator.sensitivity(column);
        if (!isDeviceSensitivity(sensitivity)) {
            // Sensitivity warnings carry no positions, so concerns() is false for every position.
            warnings.push_back(
                CalibrationWarning{{},
                                   "column " + std::to_string(column) + ": sensitivity " + std::to_string(sensitivity) +
                                       " is outside " + std::to_string(lowestSensitivity) + ".." +
                                       std::to_string(highestSensitivity) + " (the device library may refuse it)",
                                   WarningKind::sensitivityRange});
        }
    }
    // A calibration with no curve at all gets no diagonal warning; otherwise every (j, j) without
    // points is listed in one warning.
    if (anyCurve) {
        std::string missing;
        std::vector<MatrixPosition> positions;
        for (int j = 0; j < matrixSize; ++j) {
            if (calibrator.pointCount(j, j) > 0) continue;
            missing += (missing.empty() ? "" : ", ") + std::to_string(j);
            positions.push_back(MatrixPosition{j, j});
        }
        if (!missing.empty()) {
            warnings.push_back(CalibrationWarning{positions,
                                                  "no curve for the output pins Sensor " + missing +
                                                      " (row j, column j): they show the raw reading x 100",
                                                  WarningKind::diagonalWithoutCurve});
        }
    }
    // Curve warnings come first in row-major position order, then sensitivities by column, then
    // the diagonal warning.
    return warnings;
}

}  // namespace caltool
