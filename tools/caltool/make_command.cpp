// make: a calibration file from a table of points.
#include "caltool/calibration_document.h"
#include "caltool/calibration_output.h"
#include "caltool/calibration_warnings.h"
#include "caltool/command_line.h"
#include "caltool/commands.h"
#include "caltool/exit_status.h"
#include "caltool/number_format.h"
#include "caltool/point_table.h"
#include "caltool/report.h"
#include "caltool/usage_error.h"

#include <fstream>
#include <iostream>
#include <string>

namespace caltool {

namespace {

// Builds the calibration's settings from the options. The unit defaults to N and the enable mode
// to 0, which must be 0, 1 or 2. Each --sensitivity COLUMN=S sets one column, and each --select
// adds a position in the order given. Every bad value throws UsageError, which main reports as a
// usage error.
CalibrationContent contentFromOptions(const CommandLine& line) {
    CalibrationContent content;
    content.unit = line.value("--unit", "N");
    const auto mode = parseInteger(line.value("--enable-mode", "0"));
    if (!mode || *mode < 0 || *mode > 2) throw UsageError("--enable-mode must be 0, 1 or 2");
    content.enableMode = *mode;
    for (const std::string& setting : line.values("--sensitivity")) {
        // Without '=' the find gives npos, so the whole setting is read as the column and the
        // value stays empty: "3=12" gives column 3 and value 12, while "3" is refused. When a
        // column is given twice, the later value wins.
        const std::size_t equals = setting.find('=');
        const auto column = parseInteger(setting.substr(0, equals));
        const auto value = equals == std::string::npos ? std::nullopt : parseInteger(setting.substr(equals + 1));
        if (!column || *column < 0 || *column >= matrixSize || !value) {
            throw UsageError("--sensitivity '" + setting + "' is not COLUMN=S with COLUMN 0..7 and a whole number S");
        }
        content.sensitivities[static_cast<std::size_t>(*column)] = *value;
    }
    for (const std::string& position : line.values("--select")) content.selected.push_back(parsePosition(position));
    return content;
}

std::vector<TablePoint> readTable(const std::string& path) {
    // "-" reads the table from standard input.
    if (path == "-") return readPointTable(std::cin);
    // In binary mode line ends arrive unchanged, and readPointTable drops a trailing '\r' itself.
    std::ifstream input(path, std::ios::binary);
    if (!input) throw std::runtime_error("cannot open the table");
    return readPointTable(input);
}

}  // namespace

int runMake(const Words& words) {
    const CommandLine line(words, OptionSpec{{"--strict", "--all-warnings"},
                                             {"--output", "--unit", "--enable-mode", "--sensitivity", "--select"},
                                             {"--sensitivity", "--select"},
                                             {{"-o", "--output"}}});
    if (line.operands().size() != 1) throw UsageError("make takes one table");
    if (!line.has("--output")) throw UsageError("no output file (-o FILE.kracal3)");
    const std::string& tablePath = line.operands().front();
    const std::string output = line.value("--output");
    // The options are checked before the table is read, so a usage error never waits on the input.
    CalibrationContent content = contentFromOptions(line);

    try {
        content.points = readTable(tablePath);
    } catch (const std::exception& error) {
        // A table error is reported against the table's path, not the output's.
        reportError(tablePath, error.what());
        return exitError;
    }

    try {
        CalibrationOutput written(content, output);
        // The warnings are found on what CalibrationOutput loaded back, not on the table's points.
        const std::vector<CalibrationWarning> warnings = findWarnings(written.loaded());
        reportWarnings(stderr, output, warnings, line.has("--all-warnings"));
        const int status = combinedStatus(false, !warnings.empty(), line.has("--strict"));
        // Under --strict with warnings, this returns before commit() is reached.
        if (status == exitError) {
            reportError(output, "not written: warnings count as errors (--strict)");
            return status;
        }
        written.commit();
        // The count is of data points only: header and blank lines are not included.
        printLine(stdout, output + ": " + std::to_string(content.points.size()) + " points written");
        return status;
    } catch (const std::exception& error) {
        reportError(output, error.what());
        return exitError;
    }
}

}  // namespace caltool
