// fit: a calibration file from recordings made under known loads.
#include "caltool/calibration_fit.h"
#include "caltool/calibration_output.h"
#include "caltool/calibration_warnings.h"
#include "caltool/command_line.h"
#include "caltool/commands.h"
#include "caltool/curve_plot.h"
#include "caltool/exit_status.h"
#include "caltool/file_replacement.h"
#include "caltool/load_table.h"
#include "caltool/number_format.h"
#include "caltool/recording_file.h"
#include "caltool/report.h"
#include "caltool/steady_reading.h"
#include "caltool/system_text.h"
#include "caltool/usage_error.h"
#include "cli/line_wrap.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

namespace caltool {

namespace {

// The settings that fit takes from its command line. content collects the parts of the calibration
// file that come from options, namely the unit, the enable mode and the selection; runFit later
// adds the fitted points and sensitivities to it.
struct FitOptions {
    std::string loadsPath;
    std::string output;
    std::string plot;
    double trim = defaultTrim;
    bool allowDrift = false;
    bool strict = false;
    bool allWarnings = false;
    CalibrationContent content;
};

// Every command-line problem throws UsageError here, before any file is opened. The -o pair makes
// -o another name for --output.
FitOptions fitOptions(const Words& words) {
    const CommandLine line(words, OptionSpec{{"--strict", "--all-warnings", "--allow-drift"},
                                             {"--output", "--unit", "--enable-mode", "--select", "--trim", "--plot"},
                                             {"--select"},
                                             {{"-o", "--output"}}});
    // The single operand is the path of the load table.
    if (line.operands().size() != 1) throw UsageError("fit takes one table of loads");
    if (!line.has("--output")) throw UsageError("no output file (-o FILE.kracal3)");
    FitOptions options;
    options.loadsPath = line.operands().front();
    options.output = line.value("--output");
    options.plot = line.value("--plot");
    // A --plot that is given but empty is refused. Without --plot, plot stays empty, and runFit
    // then draws no picture.
    if (line.has("--plot") && options.plot.empty()) throw UsageError("--plot needs a file name");
    options.allowDrift = line.has("--allow-drift");
    options.strict = line.has("--strict");
    options.allWarnings = line.has("--all-warnings");
    if (line.has("--trim")) {
        const auto percent = parseNumber(line.value("--trim"));
        // The negated test also refuses NaN, since every comparison with NaN is false.
        if (!percent || !(*percent >= 0.0 && *percent <= 45.0)) {
            throw UsageError("--trim must be a percentage from 0 to 45");
        }
        // Stored as a fraction: --trim 12.5 gives 0.125.
        options.trim = *percent / 100.0;
    }
    options.content.unit = line.value("--unit", "N");
    // Without --enable-mode, the text "0" is parsed, so mode 0 is the default.
    const auto mode = parseInteger(line.value("--enable-mode", "0"));
    if (!mode || *mode < 0 || *mode > 2) throw UsageError("--enable-mode must be 0, 1 or 2");
    options.content.enableMode = *mode;
    for (const std::string& position : line.values("--select")) {
        options.content.selected.push_back(parsePosition(position));
    }
    return options;
}

// A summary of a recording's sensitivities for its report line. When every column agrees, one
// value is given, as in "sensitivity 31". Otherwise every column is listed, as in "sensitivities
// 31,20,31,...". With none recorded, defaultSensitivity is named with "(not recorded)".
std::string sensitivityText(const std::optional<std::array<int, matrixSize>>& sensitivities) {
    if (!sensitivities) return "sensitivity " + std::to_string(defaultSensitivity) + " (not recorded)";
    const auto& s = *sensitivities;
    if (std::all_of(s.begin(), s.end(), [&](int v) { return v == s[0]; })) {
        return "sensitivity " + std::to_string(s[0]);
    }
    std::string text = "sensitivities";
    for (std::size_t c = 0; c < s.size(); ++c) text += (c == 0 ? " " : ",") + std::to_string(s[c]);
    return text;
}

// A single whole-array line gives its load, as in "load 2.5 N". Any other case counts the lines,
// so three position lines give "loads at 3 positions" and one position line gives "loads at 1
// position".
std::string loadsText(const std::vector<LoadEntry>& loads, const std::string& unit) {
    const std::string suffix = unit.empty() ? "" : " " + unit;
    if (loads.size() == 1 && !loads.front().position) return "load " + shortText(loads.front().load) + suffix;
    return "loads at " + std::to_string(loads.size()) + (loads.size() == 1 ? " position" : " positions");
}

std::string sensorName(int k) {
    // Turns a flat sensor index into its position: k = 2 * matrixSize + 3 gives row 2, column 3.
    return positionName(MatrixPosition{k / matrixSize, k % matrixSize});
}

// Reads one recording and prints its line; false after reporting why it
// cannot be used.
bool readFitRecording(const std::string& path, const FitOptions& options, FitRecording& recording,
                      std::vector<CalibrationWarning>& warnings) {
    // Binary mode, so readRecording gets the bytes without line-ending translation.
    std::ifstream input(path, std::ios::binary);
    if (!input) {
        reportError(path, "cannot open the recording");
        return false;
    }
    Recording frames;
    // One catch serves both reading and finding the steady part. A failure in either is reported
    // against this recording and makes it unusable, and runFit still goes on to the other
    // recordings.
    try {
        frames = readRecording(input);
        recording.reading = steadyReading(frames, options.trim);
    } catch (const std::exception& error) {
        reportError(path, error.what());
        return false;
    }
    recording.sensitivities = frames.sensitivities;
    const SteadyReading& steady = recording.reading;
    // A drifting sensor refuses the recording. With --allow-drift, the same text becomes a drift
    // warning and the recording is used.
    if (steady.drift) {
        const Drift& d = *steady.drift;
        const std::string text = sensorName(d.sensor) + " still drifts: " + shortText(d.firstHalf) +
                                 " in the first half of the steady part, " + shortText(d.secondHalf) + " in the second";
        if (!options.allowDrift) {
            reportError(path, text + " (wait longer before recording, or --allow-drift)");
            return false;
        }
        // The empty positions tie the warning to no matrix position.
        warnings.push_back(CalibrationWarning{{}, text, WarningKind::drift});
    }
    // Missing sensitivities only give a warning; the recording is still used.
    if (!frames.sensitivities) {
        warnings.push_back(
            CalibrationWarning{{},
                               "no columns sens0 ... sens7 (an older recording): taken as made at sensitivity " +
                                   std::to_string(defaultSensitivity) + ", the device's default",
                               WarningKind::sensitivityUnknown});
    }
    // Frame numbers are shown counting from 1: a steady part with first 0 and 50 frames prints
    // "steady 1 to 50".
    printLine(stdout,
              cli::wrapped(
                  path + ": " + std::to_string(frames.frames) + " frames, steady " + std::to_string(steady.first + 1) +
                      " to " + std::to_string(steady.first + steady.frames) + ", " +
                      sensitivityText(frames.sensitivities) + ", " + loadsText(recording.loads, options.content.unit),
                  4));
    return true;
}

std::string baseName(const std::string& path) {
    // Either separator ends the folder part on every platform: "out\a.kracal3" gives "a.kracal3".
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file's own warnings, less those the fit has said in its words.
std::vector<CalibrationWarning> allWarnings(const CalibrationFit& fit, const TavoKra::FrameCalibrator& loaded) {
    // Starts from the fit's warnings, then adds those of the loaded file. A notMonotonic warning
    // is skipped when a readingNotRising warning of the fit concerns its first position, so that
    // one problem is not reported twice.
    std::vector<CalibrationWarning> warnings = fit.warnings;
    for (const CalibrationWarning& w : findWarnings(loaded)) {
        const bool said = w.kind == WarningKind::notMonotonic &&
                          std::any_of(fit.warnings.begin(), fit.warnings.end(), [&](const CalibrationWarning& f) {
                              return f.kind == WarningKind::readingNotRising && !w.positions.empty() &&
                                     f.concerns(w.positions.front());
                          });
        if (!said) warnings.push_back(w);
    }
    return warnings;
}

}  // namespace

// Reads the options and the load table, groups the table's lines by recording, reads every
// recording, fits, builds the output and reports its warnings. Only then does it decide under
// --strict whether to commit, and it writes the plot last. It returns the exit status.
int runFit(const Words& words) {
    FitOptions options = fitOptions(words);

    std::vector<LoadEntry> loads;
    {
        std::ifstream input(options.loadsPath, std::ios::binary);
        if (!input) {
            reportError(options.loadsPath, "cannot open the table of loads");
            return exitError;
        }
        try {
            loads = readLoadTable(input, folderOf(options.loadsPath));
        } catch (const std::exception& error) {
            reportError(options.loadsPath, error.what());
            return exitError;
        }
    }
    // A table holding only a header, blank lines or comments ends here.
    if (loads.empty()) {
        reportError(options.loadsPath, "no loads: lines RECORDING,LOAD or RECORDING,ROW,COLUMN,LOAD expected");
        return exitError;
    }

    // The recordings in the table's order, each with its lines.
    std::vector<FitRecording> recordings;
    // Groups the entries by recording path, in the order each path first appears: lines for a, b,
    // a give recording a with two loads, then b.
    for (const LoadEntry& entry : loads) {
        auto found = std::find_if(recordings.begin(), recordings.end(),
                                  [&](const FitRecording& r) { return r.name == entry.recording; });
        if (found == recordings.end())
            found = recordings.insert(recordings.end(), FitRecording{entry.recording, {}, {}, {}});
        found->loads.push_back(entry);
    }
    std::size_t unusable = 0;
    bool anyWarning = false;
    // Every recording is read even after one has failed, so one run reports every problem. The
    // warnings of an unusable recording are reported too.
    for (FitRecording& recording : recordings) {
        std::vector<CalibrationWarning> warnings;
        if (!readFitRecording(recording.name, options, recording, warnings)) ++unusable;
        reportWarnings(stderr, recording.name, warnings, options.allWarnings);
        anyWarning = anyWarning || !warnings.empty();
    }
    // A single unusable recording is enough to write no file.
    if (unusable != 0) {
        reportError(options.output, "not written: " + std::to_string(unusable) + " of " +
                                        std::to_string(recordings.size()) + " recordings cannot be used");
        return exitError;
    }

    const CalibrationFit fit = fitCalibration(recordings);
    CalibrationContent& content = options.content;
    content.points = fit.points;
    content.sensitivities = fit.sensitivities;
    try {
        // The output is committed only by file.commit() below, after its warnings have been
        // weighed against --strict.
        CalibrationOutput file(content, options.output);
        const std::vector<CalibrationWarning> warnings = allWarnings(fit, file.loaded());
        reportWarnings(stderr, options.output, warnings, options.allWarnings);
        anyWarning = anyWarning || !warnings.empty();
        // No error is passed. With --strict, any warning from the recordings or from the file
        // gives exitError.
        const int status = combinedStatus(false, anyWarning, options.strict);
        if (status == exitError) {
            reportError(options.output, "not written: warnings count as errors (--strict)");
            return status;
        }
        file.commit();
        int curves = 0;
        // Counts the positions that have at least one measured point.
        for (const auto& curve : fit.measured) curves += curve.empty() ? 0 : 1;
        printLine(stdout, options.output + ": " + std::to_string(curves) + (curves == 1 ? " curve, " : " curves, ") +
                              std::to_string(content.points.size()) + " points written");
        // The picture is written only after the calibration file is committed. A failure here
        // returns exitError although the calibration file has already been put in place.
        if (!options.plot.empty()) {
            const std::string title = utf8FromSystem(baseName(options.output)) + " \xE2\x80\x94 fitted from " +
                                      std::to_string(recordings.size()) + " recordings, unit " +
                                      utf8FromSystem(content.unit);
            try {
                replaceFile(options.plot, curvePlot(file.loaded(), title, warnings, &fit.measured));
            } catch (const std::exception& error) {
                reportError(options.plot, error.what());
                return exitError;
            }
        }
        // The status from combinedStatus, which also covers warnings that did not count as errors.
        return status;
    } catch (const std::exception& error) {
        reportError(options.output, error.what());
        return exitError;
    }
}

}  // namespace caltool
