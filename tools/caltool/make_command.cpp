// make: a calibration file from a table of points.
#include "caltool/calibration_document.h"
#include "caltool/calibration_load.h"
#include "caltool/calibration_warnings.h"
#include "caltool/command_line.h"
#include "caltool/commands.h"
#include "caltool/exit_status.h"
#include "caltool/file_replacement.h"
#include "caltool/number_format.h"
#include "caltool/point_table.h"
#include "caltool/report.h"
#include "caltool/usage_error.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

namespace caltool {

namespace {

CalibrationContent contentFromOptions(const CommandLine& line) {
    CalibrationContent content;
    content.unit = line.value("--unit", "N");
    const auto mode = parseInteger(line.value("--enable-mode", "0"));
    if (!mode || *mode < 0 || *mode > 2) throw UsageError("--enable-mode must be 0, 1 or 2");
    content.enableMode = *mode;
    for (const std::string& setting : line.values("--sensitivity")) {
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
    if (path == "-") return readPointTable(std::cin);
    std::ifstream input(path, std::ios::binary);
    if (!input) throw std::runtime_error("cannot open the table");
    return readPointTable(input);
}

bool samePoint(const TavoKra::CalibrationPoint& a, const TavoKra::CalibrationPoint& b) {
    return std::memcmp(&a.x, &b.x, sizeof a.x) == 0 && std::memcmp(&a.y, &b.y, sizeof a.y) == 0;
}

// Whether the loaded curves hold the table's points bit for bit: each curve
// the table's points of its position in ascending x, equal x in table order.
bool holdsTable(const TavoKra::FrameCalibrator& loaded, const CalibrationContent& content) {
    std::vector<std::vector<TavoKra::CalibrationPoint>> expected(matrixSize * matrixSize);
    for (const TablePoint& p : content.points) {
        expected[static_cast<std::size_t>(p.position.row * matrixSize + p.position.column)].push_back(p.point);
    }
    for (int r = 0; r < matrixSize; ++r) {
        for (int c = 0; c < matrixSize; ++c) {
            std::vector<TavoKra::CalibrationPoint>& curve = expected[static_cast<std::size_t>(r * matrixSize + c)];
            std::stable_sort(
                curve.begin(), curve.end(),
                [](const TavoKra::CalibrationPoint& l, const TavoKra::CalibrationPoint& rr) { return l.x < rr.x; });
            const std::vector<TavoKra::CalibrationPoint>& actual = loaded.curve(c, r).points();
            if (!std::equal(curve.begin(), curve.end(), actual.begin(), actual.end(), samePoint)) return false;
        }
    }
    for (int c = 0; c < matrixSize; ++c) {
        if (loaded.sensitivity(c) != content.sensitivities[static_cast<std::size_t>(c)]) return false;
    }
    return loaded.unit() == content.unit && loaded.enableMode() == content.enableMode;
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
    CalibrationContent content = contentFromOptions(line);

    try {
        content.points = readTable(tablePath);
    } catch (const std::exception& error) {
        reportError(tablePath, error.what());
        return exitError;
    }

    try {
        // An ASCII unit reads the same in every code page: the file is then
        // the same on every system.
        const bool ascii = std::all_of(content.unit.begin(), content.unit.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        const std::string encoding = ascii ? "UTF-8" : systemEncodingName();
        FileReplacement replacement(output, [&](const std::function<void(const std::string&)>& write) {
            writeCalibrationDocument(content, encoding, write);
        });
        const CalibrationLoad load = loadCalibration(replacement.newFile());
        if (!load.calibrator) {
            reportError(output, "the new file does not load: " + load.error);
            return exitError;
        }
        if (!holdsTable(*load.calibrator, content)) {
            reportError(output, "the new file does not read back as the table");
            return exitError;
        }
        const std::vector<CalibrationWarning> warnings = findWarnings(*load.calibrator);
        reportWarnings(stderr, output, warnings, line.has("--all-warnings"));
        const int status = combinedStatus(false, !warnings.empty(), line.has("--strict"));
        if (status == exitError) {
            reportError(output, "not written: warnings count as errors (--strict)");
            return status;
        }
        replacement.commit();
        printLine(stdout, output + ": " + std::to_string(content.points.size()) + " points written");
        return status;
    } catch (const std::exception& error) {
        reportError(output, error.what());
        return exitError;
    }
}

}  // namespace caltool
