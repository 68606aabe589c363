// show: what a calibration file holds, as the module reads it.
#include "caltool/calibration_load.h"
#include "caltool/calibration_warnings.h"
#include "caltool/command_line.h"
#include "caltool/commands.h"
#include "caltool/exit_status.h"
#include "caltool/number_format.h"
#include "caltool/report.h"
#include "caltool/usage_error.h"
#include "cli/line_wrap.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace caltool {

namespace {

// A text already as wide as the column, or wider, still gets one trailing blank, so neighbouring
// columns never run together. Example: padRight("row 3", 14) adds 9 blanks.
std::string padRight(const std::string& text, std::size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// Mirrors padRight: the blanks go in front, and a text that fills the column gets a single leading
// blank.
std::string padLeft(const std::string& text, std::size_t width) {
    return text.size() >= width ? " " + text : std::string(width - text.size(), ' ') + text;
}

void printRow(std::string line) {
    // Trailing padding is cut before printing. On an all-blank line npos + 1 wraps to 0, so the
    // whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    printLine(stdout, line);
}

// "low .. high" over the values that are numbers; "nan" when none is.
template <typename Value>
std::string rangeText(const TavoKra::CalibrationCurve& curve, Value value) {
    // The first number seeds both low and high; after that they only widen. NaN values are
    // skipped, so a curve whose points are all NaN gives "nan".
    bool any = false;
    float low = 0.0f;
    float high = 0.0f;
    for (const TavoKra::CalibrationPoint& p : curve.points()) {
        const float v = value(p);
        if (std::isnan(v)) continue;
        low = any ? std::min(low, v) : v;
        high = any ? std::max(high, v) : v;
        any = true;
    }
    if (!any) return "nan";
    return low == high ? floatText(low) : floatText(low) + " .. " + floatText(high);
}

void printTable(const TavoKra::FrameCalibrator& calibrator) {
    // Each cell is cell - 1 = 5 characters of right-aligned count plus one marker character.
    const std::size_t label = 14;
    const std::size_t cell = 6;
    printLine(stdout, "points per curve (* on the diagonal: row j, column j shows on \"Sensor j\")");
    std::string header = padRight("", label);
    // Each cell ends in one character that marks the diagonal.
    for (int c = 0; c < matrixSize; ++c) header += padLeft("col " + std::to_string(c), cell - 1) + " ";
    printRow(header);
    std::string sensitivities = padRight("sensitivity", label);
    for (int c = 0; c < matrixSize; ++c)
        sensitivities += padLeft(std::to_string(calibrator.sensitivity(c)), cell - 1) + " ";
    printRow(sensitivities);
    for (int r = 0; r < matrixSize; ++r) {
        std::string line = padRight("row " + std::to_string(r), label);
        for (int c = 0; c < matrixSize; ++c) {
            // pointCount and curve take the column first, while MatrixPosition and selected take
            // the row first.
            const std::string count = std::to_string(calibrator.pointCount(c, r));
            line += padLeft(count, cell - 1) + (isDiagonal(MatrixPosition{r, c}) ? "*" : " ");
        }
        printRow(line);
    }
}

void printCurves(const TavoKra::FrameCalibrator& calibrator) {
    // Fits 80 columns with the usual numbers; longer ranges wrap under the
    // x range.
    const std::size_t position = 16;
    const std::size_t points = 6;
    const std::size_t range = 17;
    // 16 + 6 + 2 = 24, the column where "x range" starts; continuation lines of a wrapped row are
    // indented to it.
    const std::size_t rangeColumn = position + points + 2;
    printLine(stdout, "");
    printLine(stdout, "curves");
    printRow(padRight("position", position) + padLeft("points", points) + "  " + padRight("x range", range) +
             padRight("y range", range) + "output");
    bool any = false;
    for (int r = 0; r < matrixSize; ++r) {
        for (int c = 0; c < matrixSize; ++c) {
            const TavoKra::CalibrationCurve& curve = calibrator.curve(c, r);
            const MatrixPosition at{r, c};
            // Empty curves off the diagonal are left out, but a diagonal curve is listed even when
            // it has no points.
            if (curve.pointCount() == 0 && !isDiagonal(at)) continue;
            any = true;
            std::string line =
                padRight(positionName(at), position) + padLeft(std::to_string(curve.pointCount()), points) + "  ";
            if (curve.pointCount() == 0) {
                line += padRight("-", range) + padRight("-", range);
            } else {
                line += padRight(rangeText(curve, [](const TavoKra::CalibrationPoint& p) { return p.x; }), range) +
                        padRight(rangeText(curve, [](const TavoKra::CalibrationPoint& p) { return p.y; }), range);
            }
            if (isDiagonal(at)) {
                line += "Sensor " + std::to_string(r) + (curve.pointCount() == 0 ? " (raw x 100)" : "");
            }
            // Trimming before wrapping keeps trailing padding from pushing the line past the width
            // and forcing a break.
            line.erase(line.find_last_not_of(' ') + 1);
            printLine(stdout, cli::wrapped(line, rangeColumn));
        }
    }
    // Printed when the loops above listed no curve at all.
    if (!any) printLine(stdout, "none");
}

}  // namespace

int runShow(const Words& words) {
    const CommandLine line(words, OptionSpec{{"--strict", "--all-warnings"}, {}, {}, {}});
    if (line.operands().size() != 1) throw UsageError("show takes one file");
    const std::string& file = line.operands().front();
    const CalibrationLoad load = loadCalibration(file);
    // A file that does not load ends the command here, with nothing written to standard output.
    if (!load.calibrator) {
        reportError(file, load.error);
        return exitError;
    }
    const TavoKra::FrameCalibrator& calibrator = *load.calibrator;

    std::string selected;
    // Selected positions are listed in row-major order as "row,column", separated by two blanks.
    for (int r = 0; r < matrixSize; ++r) {
        for (int c = 0; c < matrixSize; ++c) {
            if (calibrator.selected(r, c))
                selected += (selected.empty() ? "" : "  ") + std::to_string(r) + "," + std::to_string(c);
        }
    }
    printLine(stdout, "file          " + file);
    printLine(stdout, "unit          " + calibrator.unit());
    printLine(stdout, "enable mode   " + std::to_string(calibrator.enableMode()));
    printLine(
        stdout,
        cli::wrapped("selected      " + (selected.empty() ? std::string("none") : selected + "  (row,column)"), 14));
    printLine(stdout, "");
    printTable(calibrator);
    printCurves(calibrator);

    const std::vector<CalibrationWarning> warnings = findWarnings(calibrator);
    if (!warnings.empty()) printLine(stdout, "");
    reportWarnings(stdout, file, warnings, line.has("--all-warnings"));
    // false: no error reached this point; whether warnings change the status is left to
    // combinedStatus with --strict.
    return combinedStatus(false, !warnings.empty(), line.has("--strict"));
}

}  // namespace caltool
