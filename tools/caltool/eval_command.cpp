// eval: calibrated values of raw values, computed by the module's curve.
#include "caltool/calibration_load.h"
#include "caltool/calibration_warnings.h"
#include "caltool/command_line.h"
#include "caltool/commands.h"
#include "caltool/exit_status.h"
#include "caltool/number_format.h"
#include "caltool/report.h"
#include "caltool/system_text.h"
#include "caltool/usage_error.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace caltool {

namespace {

// A raw reading is a single-precision value.
std::optional<float> rawValue(std::string_view text) {
    const auto value = parseNumber(text);
    if (!value) return std::nullopt;
    if (std::isfinite(*value) && std::fabs(*value) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(*value);
}

// line: kept from value to value, so that printing allocates nothing.
void printValue(const TavoKra::CalibrationCurve& curve, float raw, std::string& line) {
    line.clear();
    appendFloatText(line, raw);
    line += '\t';
    appendFloatText(line, curve.evaluate(raw));
    line += '\n';
    writeText(stdout, line);
}

}  // namespace

int runEval(const Words& words) {
    const CommandLine line(words, OptionSpec{{"--strict"}, {"--position"}, {}, {{"-p", "--position"}}});
    if (line.operands().empty()) throw UsageError("no calibration file");
    if (!line.has("--position")) throw UsageError("no --position ROW,COLUMN");
    const MatrixPosition position = parsePosition(line.value("--position"));
    const std::string& file = line.operands().front();
    const Words values(line.operands().begin() + 1, line.operands().end());
    // Checked before the file is read: a bad argument is a usage error.
    for (const std::string& value : values) {
        if (!rawValue(value)) throw UsageError("'" + value + "' is not a single-precision number (use a period)");
    }

    const CalibrationLoad load = loadCalibration(file);
    if (!load.calibrator) {
        reportError(file, load.error);
        return exitError;
    }
    const TavoKra::CalibrationCurve& curve = load.calibrator->curve(position.column, position.row);

    std::vector<CalibrationWarning> warnings;
    for (const CalibrationWarning& warning : findWarnings(*load.calibrator)) {
        // The missing curve is said below, for this position alone.
        if (warning.concerns(position) && curve.pointCount() > 0) warnings.push_back(warning);
    }
    if (curve.pointCount() == 0) {
        std::string text = positionName(position) + ": no curve: raw values pass unchanged";
        if (isDiagonal(position)) {
            text += " (the output \"Sensor " + std::to_string(position.row) + "\" shows them multiplied by 100)";
        }
        warnings.push_back(CalibrationWarning{{position}, text});
    }
    reportWarnings(stderr, file, warnings);
    const int status = combinedStatus(false, !warnings.empty(), line.has("--strict"));
    if (status == exitError) return status;

    std::string printed;
    if (!values.empty()) {
        for (const std::string& value : values) printValue(curve, *rawValue(value), printed);
        return status;
    }
    // The values go out through stdio, never through cout: a flush of cout
    // before every line read would write each value on its own. Standard
    // input is read through a buffer of its own rather than a character at
    // a time through stdio; nothing else reads it.
    std::ios_base::sync_with_stdio(false);
    std::cin.tie(nullptr);
    std::string text;
    std::size_t number = 0;
    while (std::getline(std::cin, text)) {
        ++number;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.find_first_not_of(" \t") == std::string::npos) continue;
        const auto raw = rawValue(text);
        if (!raw) {
            reportError("standard input", "line " + std::to_string(number) + ": '" + text +
                                              "' is not a single-precision number (use a period)");
            return exitError;
        }
        printValue(curve, *raw, printed);
    }
    return status;
}

}  // namespace caltool
