/*
 * Draws every position of a calibration matrix as one SVG image, with all cells on one x scale and
 * one y scale. The Plot constructor sizes the canvas from the layout constants. It takes the x
 * scale from the points' x values, then the y scale from every curve sampled across that x scale.
 * draw writes, in painting order, the background, the headings, each cell, the axis titles and the
 * legend, and returns the text. Each cell paints its grid, then its clipped curve and points, then
 * its frame and marks on top.
 */
#include "caltool/curve_plot.h"

#include "caltool/matrix_position.h"
#include "caltool/number_format.h"
#include "caltool/system_text.h"
#include "svg/axis_scale.h"
#include "svg/svg_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace caltool {

namespace {

using svg::AxisScale;
using TavoKra::CalibrationCurve;
using TavoKra::CalibrationPoint;

// Layout in pixels.
constexpr double cellWidth = 190;
constexpr double cellHeight = 150;
constexpr double gap = 16;
// left and top hold the row labels, the y tick labels, the title and the column headings. bottom
// holds the x tick labels, the axis title 38 px below the grid and the legend 72 px below it.
constexpr double left = 118;
constexpr double top = 96;
constexpr double right = 24;
constexpr double bottom = 104;
// Gives 121 evenly spaced x values, both scale ends included.
constexpr int uniformSamples = 120;
// How far the picture reaches beyond the outermost points, of their span.
constexpr double extrapolationShare = 0.1;

const char* const curveColour = "#1f4e9c";
const char* const pointColour = "#e0600f";
const char* const diagonalColour = "#2a7d2e";
const char* const warningColour = "#c0141c";
const char* const gridColour = "#dddddd";

// Left edge of a column's cell: column 2 starts at 118 + 2 × (190 + 16) = 530 px.
double cellX(int column) {
    return left + column * (cellWidth + gap);
}
double cellY(int row) {
    return top + row * (cellHeight + gap);
}

// Clamping before the cast turns doubles beyond float range, infinities included, into the largest
// finite float of that sign.
float toFloat(double value) {
    const double limit = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -limit, limit));
}

struct Sample {
    float x;
    float y;
};

// Starts inverted, with low at +inf and high at -inf, so empty() holds until a finite value
// arrives; non-finite values never widen it.
struct Extent {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    void add(double v) {
        if (!std::isfinite(v)) return;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    bool empty() const { return low > high; }
};

// The range of a curve's finite point x values; empty when there are none.
Extent pointXs(const CalibrationCurve& curve) {
    Extent extent;
    for (const CalibrationPoint& p : curve.points()) extent.add(p.x);
    return extent;
}

// The curve evaluated across the x range: uniform steps, and each point's x
// with its neighbouring floats, so that steps at equal x show.
std::vector<Sample> sampleCurve(const CalibrationCurve& curve, const AxisScale& x) {
    std::vector<float> xs;
    for (int i = 0; i <= uniformSamples; ++i) {
        // Step i of 120 lies at low + span × i / 120; with a span of 120, step 30 is low + 30.
        xs.push_back(toFloat(x.low() + (x.high() - x.low()) * i / uniformSamples));
    }
    for (const CalibrationPoint& p : curve.points()) {
        if (!std::isfinite(p.x)) continue;
        xs.push_back(p.x);
        // The floats just below and above each point x make a jump at that x show as a nearly
        // vertical step, not a slope across a whole uniform step.
        xs.push_back(std::nextafter(p.x, -std::numeric_limits<float>::infinity()));
        xs.push_back(std::nextafter(p.x, std::numeric_limits<float>::infinity()));
    }
    std::sort(xs.begin(), xs.end());
    // Sorting keeps the samples in x order, so the path runs left to right. Dropping duplicates
    // removes a point x that also falls on a uniform step.
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::vector<Sample> samples;
    for (const float v : xs) {
        // Rounding a uniform step to float can carry it just past a scale end; such samples are
        // dropped, like any sample outside the scale.
        if (v < x.low() || v > x.high()) continue;
        samples.push_back(Sample{v, curve.evaluate(v)});
    }
    return samples;
}

// Holds the calibrator and the warnings by reference, so both must outlive the Plot.
class Plot {
public:
    // The canvas is 118 + 8 × 190 + 7 × 16 + 24 = 1774 px wide and 96 + 8 × 150 + 7 × 16 + 104 =
    // 1512 px high. y_ is built from x_, which relies on x_ being declared before y_.
    Plot(const TavoKra::FrameCalibrator& calibrator, const std::vector<CalibrationWarning>& warnings)
        : calibrator_(calibrator),
          warnings_(warnings),
          svg_(left + 8 * cellWidth + 7 * gap + right, top + 8 * cellHeight + 7 * gap + bottom),
          x_(xScale(calibrator)),
          y_(yScale(calibrator, x_)) {}

    // Later elements paint over earlier ones, so the white background goes first and the legend
    // last.
    std::string draw(const std::string& title) {
        svg_.element("rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "white"}});
        svg_.text(left, 28, title, {{"font-size", "18"}, {"font-weight", "bold"}});
        for (int c = 0; c < matrixSize; ++c) {
            const double middle = cellX(c) + cellWidth / 2;
            svg_.text(middle, 62, "column " + std::to_string(c),
                      {{"font-size", "14"}, {"font-weight", "bold"}, {"text-anchor", "middle"}});
            const int sensitivity = calibrator_.sensitivity(c);
            // A sensitivity the device refuses gets a trailing "!" and bold red text in its column
            // heading.
            const bool accepted = isDeviceSensitivity(sensitivity);
            svg_.text(middle, 80, "sensitivity " + std::to_string(sensitivity) + (accepted ? "" : " !"),
                      {{"font-size", "12"},
                       {"fill", accepted ? "#555555" : warningColour},
                       {"font-weight", accepted ? "normal" : "bold"},
                       {"text-anchor", "middle"}});
        }
        for (int r = 0; r < matrixSize; ++r) {
            const double middle = cellY(r) + cellHeight / 2;
            // Rotating -90° about the label's own anchor (22, middle) makes it read bottom to top
            // beside its row.
            svg_.text(22, middle, "row " + std::to_string(r),
                      {{"font-size", "14"},
                       {"font-weight", "bold"},
                       {"text-anchor", "middle"},
                       {"transform", "rotate(-90 22 " + svg::coordinate(middle) + ")"}});
        }
        for (int r = 0; r < matrixSize; ++r) {
            // MatrixPosition is row then column; the calibrator's curve takes column then row.
            for (int c = 0; c < matrixSize; ++c) drawCell(MatrixPosition{r, c});
        }
        drawAxisTitles();
        drawLegend();
        return svg_.finish();
    }

private:
    // Pads the finite point x range by a tenth of its span on each side: points from 0 to 100 give
    // -10 to 110. When all x are equal, the pad is half of |x| but at least 1: x = 40 gives 20 to
    // 60, and x = 0 gives -1 to 1. With no finite x the scale is 0 to 1.
    static AxisScale xScale(const TavoKra::FrameCalibrator& calibrator) {
        Extent all;
        for (int c = 0; c < matrixSize; ++c) {
            for (int r = 0; r < matrixSize; ++r) {
                const Extent e = pointXs(calibrator.curve(c, r));
                all.add(e.low);
                all.add(e.high);
            }
        }
        if (all.empty()) return AxisScale(0.0, 1.0, 5);
        const double span = all.high - all.low;
        const double reach = span > 0 ? span * extrapolationShare : std::max(std::fabs(all.low) * 0.5, 1.0);
        return AxisScale(all.low - reach, all.high + reach, 5);
    }

    // Covers each curve sampled over the whole x scale, extrapolated parts included, plus its
    // points, so every finite drawn value stays inside a cell. Curves without points are skipped
    // because no line is drawn for them.
    static AxisScale yScale(const TavoKra::FrameCalibrator& calibrator, const AxisScale& x) {
        Extent all;
        for (int c = 0; c < matrixSize; ++c) {
            for (int r = 0; r < matrixSize; ++r) {
                const CalibrationCurve& curve = calibrator.curve(c, r);
                if (curve.pointCount() == 0) continue;
                for (const Sample& s : sampleCurve(curve, x)) all.add(s.y);
                for (const CalibrationPoint& p : curve.points()) all.add(p.y);
            }
        }
        if (all.empty()) return AxisScale(0.0, 1.0, 4);
        return AxisScale(all.low, all.high, 4);
    }

    double px(int column, double x) const { return cellX(column) + x_.fraction(x) * cellWidth; }
    // SVG y grows downward, so fraction 1 is a cell's top: in row 0, a fraction of 0.25 lands at
    // 96 + 0.75 × 150 = 208.5.
    double py(int row, double y) const { return cellY(row) + (1.0 - y_.fraction(y)) * cellHeight; }

    bool hasWarning(const MatrixPosition& at) const {
        return std::any_of(warnings_.begin(), warnings_.end(),
                           [&](const CalibrationWarning& w) { return w.concerns(at); });
    }

    void drawCell(const MatrixPosition& at) {
        const double x0 = cellX(at.column);
        const double y0 = cellY(at.row);
        const bool diagonal = isDiagonal(at);
        // The fill goes first and the frame last, so the frame stays visible over lines clipped at
        // the cell edge.
        svg_.element("rect", {{"x", svg::coordinate(x0)},
                              {"y", svg::coordinate(y0)},
                              {"width", svg::coordinate(cellWidth)},
                              {"height", svg::coordinate(cellHeight)},
                              {"fill", diagonal ? "#eef7ee" : "#fbfbfb"}});
        drawGrid(at);

        const CalibrationCurve& curve = calibrator_.curve(at.column, at.row);
        if (curve.pointCount() == 0) {
            svg_.text(x0 + cellWidth / 2, y0 + cellHeight / 2, "no curve",
                      {{"font-size", "13"}, {"fill", "#888888"}, {"text-anchor", "middle"}});
            if (diagonal) {
                svg_.text(x0 + cellWidth / 2, y0 + cellHeight / 2 + 17, "pin shows raw x 100",
                          {{"font-size", "11"}, {"fill", "#888888"}, {"text-anchor", "middle"}});
            }
        } else {
            // Ids such as "cell37" stay unique while row and column are single digits.
            const std::string clip = "cell" + std::to_string(at.row) + std::to_string(at.column);
            svg_.open("clipPath", {{"id", clip}});
            svg_.element("rect", {{"x", svg::coordinate(x0)},
                                  {"y", svg::coordinate(y0)},
                                  {"width", svg::coordinate(cellWidth)},
                                  {"height", svg::coordinate(cellHeight)}});
            svg_.close();
            // Clipping keeps extrapolated lines and the circles of the points from spilling into
            // neighbouring cells.
            svg_.open("g", {{"clip-path", "url(#" + clip + ")"}});
            drawCurve(at, curve);
            for (const CalibrationPoint& p : curve.points()) {
                if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
                svg_.element("circle", {{"cx", svg::coordinate(px(at.column, p.x))},
                                        {"cy", svg::coordinate(py(at.row, p.y))},
                                        {"r", "3.2"},
                                        {"fill", pointColour},
                                        {"stroke", "#7a3000"},
                                        {"stroke-width", "0.8"}});
            }
            svg_.close();
        }

        svg_.element("rect", {{"x", svg::coordinate(x0)},
                              {"y", svg::coordinate(y0)},
                              {"width", svg::coordinate(cellWidth)},
                              {"height", svg::coordinate(cellHeight)},
                              {"fill", "none"},
                              {"stroke", diagonal ? diagonalColour : "#999999"},
                              {"stroke-width", diagonal ? "3" : "1"}});
        if (diagonal) {
            svg_.text(x0 + 6, y0 + 16, "Sensor " + std::to_string(at.row),
                      {{"font-size", "12"}, {"font-weight", "bold"}, {"fill", diagonalColour}});
        }
        if (hasWarning(at)) {
            svg_.text(x0 + cellWidth - 8, y0 + 19, "!",
                      {{"font-size", "18"}, {"font-weight", "bold"}, {"fill", warningColour}, {"text-anchor", "end"}});
        }
    }

    void drawGrid(const MatrixPosition& at) {
        const double x0 = cellX(at.column);
        const double y0 = cellY(at.row);
        std::string path;
        // All grid lines of a cell form one path element. Tick labels appear only along the bottom
        // row for x and the left column for y.
        for (const double t : x_.ticks()) {
            const double x = px(at.column, t);
            path += "M" + svg::coordinate(x) + " " + svg::coordinate(y0) + "V" + svg::coordinate(y0 + cellHeight);
            // A tick at the upper end is labelled only in the last column; elsewhere it would sit
            // 16 px from the next cell's label for the lower end.
            if (at.row == matrixSize - 1 && (at.column == matrixSize - 1 || t < x_.high())) {
                svg_.text(x, y0 + cellHeight + 15, shortText(t),
                          {{"font-size", "11"}, {"text-anchor", "middle"}, {"fill", "#333333"}});
            }
        }
        for (const double t : y_.ticks()) {
            const double y = py(at.row, t);
            path += "M" + svg::coordinate(x0) + " " + svg::coordinate(y) + "H" + svg::coordinate(x0 + cellWidth);
            // Likewise, the top tick is labelled only in row 0, where no row lies above.
            if (at.column == 0 && (at.row == 0 || t < y_.high())) {
                svg_.text(x0 - 5, y + 4, shortText(t),
                          {{"font-size", "11"}, {"text-anchor", "end"}, {"fill", "#333333"}});
            }
        }
        svg_.element("path", {{"d", path}, {"stroke", gridColour}, {"stroke-width", "0.8"}, {"fill", "none"}});
        // The axes through zero, where zero is in view.
        std::string zero;
        // Zero lines are drawn only when zero lies strictly inside the scale.
        if (x_.low() < 0 && x_.high() > 0) {
            zero += "M" + svg::coordinate(px(at.column, 0)) + " " + svg::coordinate(y0) + "V" +
                    svg::coordinate(y0 + cellHeight);
        }
        if (y_.low() < 0 && y_.high() > 0) {
            zero += "M" + svg::coordinate(x0) + " " + svg::coordinate(py(at.row, 0)) + "H" +
                    svg::coordinate(x0 + cellWidth);
        }
        if (!zero.empty()) {
            svg_.element("path", {{"d", zero}, {"stroke", "#aaaaaa"}, {"stroke-width", "1"}, {"fill", "none"}});
        }
    }

    // Solid between the outermost points, dashed where the module
    // extrapolates; broken where a value is not a finite number.
    void drawCurve(const MatrixPosition& at, const CalibrationCurve& curve) {
        // The line is dashed outside the finite point x range. A curve with one point, or with no
        // finite x, is dashed throughout.
        const Extent inner = pointXs(curve);
        const bool single = curve.pointCount() == 1;
        std::string solid;
        std::string dashed;
        std::string* previousPath = nullptr;
        const Sample* previous = nullptr;
        std::vector<Sample> samples = sampleCurve(curve, x_);
        for (const Sample& s : samples) {
            // A non-finite y ends the current subpath; the next finite sample starts a fresh one
            // with M.
            if (!std::isfinite(s.y)) {
                previous = nullptr;
                continue;
            }
            const bool outside = single || inner.empty() || s.x < inner.low || s.x > inner.high;
            std::string* path = outside ? &dashed : &solid;
            const std::string point = svg::coordinate(px(at.column, s.x)) + " " + svg::coordinate(py(at.row, s.y));
            // A sample of the same kind as the previous one continues with L. When the kind
            // switches, the new path starts at the previous sample with M and draws to this one.
            // The solid and dashed lines therefore meet without a gap.
            if (previous != nullptr && path == previousPath) {
                *path += "L" + point;
            } else {
                if (previous != nullptr) {
                    // Joins the two kinds of line where they meet.
                    *path += "M" + svg::coordinate(px(at.column, previous->x)) + " " +
                             svg::coordinate(py(at.row, previous->y)) + "L" + point;
                } else {
                    *path += "M" + point;
                }
            }
            previous = &s;
            previousPath = path;
        }
        if (!dashed.empty()) {
            svg_.element("path", {{"d", dashed},
                                  {"stroke", curveColour},
                                  {"stroke-width", "1.6"},
                                  {"stroke-dasharray", "5 4"},
                                  {"fill", "none"}});
        }
        if (!solid.empty()) {
            svg_.element("path", {{"d", solid}, {"stroke", curveColour}, {"stroke-width", "2"}, {"fill", "none"}});
        }
    }

    void drawAxisTitles() {
        const double gridWidth = 8 * cellWidth + 7 * gap;
        const double gridHeight = 8 * cellHeight + 7 * gap;
        svg_.text(left + gridWidth / 2, top + gridHeight + 38, "raw reading (sensor value, before calibration)",
                  {{"font-size", "14"}, {"text-anchor", "middle"}});
        const std::string unit = utf8FromSystem(calibrator_.unit());
        const double middle = top + gridHeight / 2;
        svg_.text(50, middle, "calibrated value" + (unit.empty() ? std::string() : " [" + unit + "]"),
                  {{"font-size", "14"},
                   {"text-anchor", "middle"},
                   {"transform", "rotate(-90 50 " + svg::coordinate(middle) + ")"}});
    }

    void drawLegend() {
        // The legend sits 72 px below the grid: 96 + 1200 + 112 + 72 = 1480. Its items follow at
        // fixed steps of 130, 250, 360 and 260 px, not measured from their text, so a longer label
        // needs a larger step.
        const double y = top + 8 * cellHeight + 7 * gap + 72;
        double x = left;
        svg_.element(
            "circle",
            {{"cx", svg::coordinate(x + 6)}, {"cy", svg::coordinate(y - 4)}, {"r", "3.2"}, {"fill", pointColour}});
        svg_.text(x + 16, y, "support point", {{"font-size", "12"}});
        x += 130;
        svg_.element("path", {{"d", "M" + svg::coordinate(x) + " " + svg::coordinate(y - 4) + "h28"},
                              {"stroke", curveColour},
                              {"stroke-width", "2"}});
        svg_.text(x + 34, y, "curve as the module evaluates it", {{"font-size", "12"}});
        x += 250;
        svg_.element("path", {{"d", "M" + svg::coordinate(x) + " " + svg::coordinate(y - 4) + "h28"},
                              {"stroke", curveColour},
                              {"stroke-width", "1.6"},
                              {"stroke-dasharray", "5 4"}});
        svg_.text(x + 34, y, "extrapolated (single point: line through the origin)", {{"font-size", "12"}});
        x += 360;
        svg_.element("rect", {{"x", svg::coordinate(x)},
                              {"y", svg::coordinate(y - 12)},
                              {"width", "22"},
                              {"height", "14"},
                              {"fill", "#eef7ee"},
                              {"stroke", diagonalColour},
                              {"stroke-width", "3"}});
        svg_.text(x + 30, y, "diagonal: shown on the output pins", {{"font-size", "12"}});
        x += 260;
        svg_.text(x, y + 1, "!", {{"font-size", "16"}, {"font-weight", "bold"}, {"fill", warningColour}});
        svg_.text(x + 12, y, "warning (kra64-cal check)", {{"font-size", "12"}});
    }

    const TavoKra::FrameCalibrator& calibrator_;
    const std::vector<CalibrationWarning>& warnings_;
    svg::Writer svg_;
    AxisScale x_;
    AxisScale y_;
};

}  // namespace

std::string curvePlot(const TavoKra::FrameCalibrator& calibrator, const std::string& title,
                      const std::vector<CalibrationWarning>& warnings) {
    return Plot(calibrator, warnings).draw(title);
}

}  // namespace caltool
