// check: every file loaded as a simulation start loads it.
#include "caltool/calibration_load.h"
#include "caltool/calibration_warnings.h"
#include "caltool/command_line.h"
#include "caltool/commands.h"
#include "caltool/exit_status.h"
#include "caltool/report.h"
#include "caltool/usage_error.h"

namespace caltool {

int runCheck(const Words& words) {
    const CommandLine line(words, OptionSpec{{"--strict", "--all-warnings"}, {}, {}, {}});
    if (line.operands().empty()) throw UsageError("no file to check");
    bool anyError = false;
    bool anyWarning = false;
    for (const std::string& file : line.operands()) {
        const CalibrationLoad load = loadCalibration(file);
        if (!load.calibrator) {
            // On standard output: this is the command's finding, not a failure of its own.
            printLine(stdout, file + ": error: " + load.error);
            anyError = true;
            continue;
        }
        printLine(stdout, file + ": ok");
        const std::vector<CalibrationWarning> warnings = findWarnings(*load.calibrator);
        reportWarnings(stdout, file, warnings, line.has("--all-warnings"));
        anyWarning = anyWarning || !warnings.empty();
    }
    return checkStatus(anyError, anyWarning, line.has("--strict"));
}

}  // namespace caltool
