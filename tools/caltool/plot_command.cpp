// plot: the picture of a calibration's curves.
#include "caltool/calibration_load.h"
#include "caltool/calibration_warnings.h"
#include "caltool/command_line.h"
#include "caltool/commands.h"
#include "caltool/curve_plot.h"
#include "caltool/exit_status.h"
#include "caltool/file_replacement.h"
#include "caltool/report.h"
#include "caltool/system_text.h"
#include "caltool/usage_error.h"

namespace caltool {

namespace {

// Takes the text after the last '/' or '\\', so "data/a.kracal3" gives "a.kracal3". A path without
// either separator is kept whole.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int runPlot(const Words& words) {
    const CommandLine line(words, OptionSpec{{"--strict", "--all-warnings"}, {"--output"}, {}, {{"-o", "--output"}}});
    if (line.operands().size() != 1) throw UsageError("plot takes one file");
    if (!line.has("--output")) throw UsageError("no output file (-o PICTURE.svg)");
    const std::string& file = line.operands().front();
    const std::string output = line.value("--output");

    // A calibration that fails to load is reported against its file and gives exitError before any
    // picture is made.
    const CalibrationLoad load = loadCalibration(file);
    if (!load.calibrator) {
        reportError(file, load.error);
        return exitError;
    }
    const std::vector<CalibrationWarning> warnings = findWarnings(*load.calibrator);
    reportWarnings(stderr, file, warnings, line.has("--all-warnings"));
    // The name and the unit come from the system's encoding and are turned into UTF-8 before they
    // enter the picture.
    const std::string title = utf8FromSystem(baseName(file)) + " \xE2\x80\x94 unit " +
                              utf8FromSystem(load.calibrator->unit()) + ", enable mode " +
                              std::to_string(load.calibrator->enableMode());
    try {
        // Only a failure while drawing or writing the picture is reported against the output path.
        replaceFile(output, curvePlot(*load.calibrator, title, warnings));
    } catch (const std::exception& error) {
        reportError(output, error.what());
        return exitError;
    }
    // Warnings never stop the picture. They only change the exit status, and with --strict that
    // change comes after the file is written.
    return combinedStatus(false, !warnings.empty(), line.has("--strict"));
}

}  // namespace caltool
