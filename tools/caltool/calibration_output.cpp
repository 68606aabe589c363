/*
 * Writes content to a new file through FileReplacement, loads that file back with the module's
 * loader and checks it with holdsContent. Any failure throws before commit can touch the target.
 */
#include "caltool/calibration_output.h"

#include "caltool/calibration_load.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace caltool {

namespace {

// Compares bit patterns: a NaN matches the same NaN bits, and 0.0 differs from -0.0.
bool samePoint(const TavoKra::CalibrationPoint& a, const TavoKra::CalibrationPoint& b) {
    return std::memcmp(&a.x, &b.x, sizeof a.x) == 0 && std::memcmp(&a.y, &b.y, sizeof a.y) == 0;
}

}  // namespace

bool holdsContent(const TavoKra::FrameCalibrator& loaded, const CalibrationContent& content) {
    // Builds the expected curves by position in content order, then stable-sorts them by x so that
    // points with equal x keep that order, as the loader is to give them.
    std::vector<std::vector<TavoKra::CalibrationPoint>> expected(matrixSize * matrixSize);
    for (const TablePoint& p : content.points) {
        expected[static_cast<std::size_t>(p.position.row * matrixSize + p.position.column)].push_back(p.point);
    }
    for (int r = 0; r < matrixSize; ++r) {
        for (int c = 0; c < matrixSize; ++c) {
            std::vector<TavoKra::CalibrationPoint>& curve = expected[static_cast<std::size_t>(r * matrixSize + c)];
            std::stable_sort(
                curve.begin(), curve.end(),
                [](const TavoKra::CalibrationPoint& a, const TavoKra::CalibrationPoint& b) { return a.x < b.x; });
            // curve takes the column first.
            const std::vector<TavoKra::CalibrationPoint>& actual = loaded.curve(c, r).points();
            if (!std::equal(curve.begin(), curve.end(), actual.begin(), actual.end(), samePoint)) return false;
        }
    }
    for (int c = 0; c < matrixSize; ++c) {
        if (loaded.sensitivity(c) != content.sensitivities[static_cast<std::size_t>(c)]) return false;
    }
    return loaded.unit() == content.unit && loaded.enableMode() == content.enableMode;
}

CalibrationOutput::CalibrationOutput(const CalibrationContent& content, const std::string& target) {
    // An ASCII unit reads the same in every code page: the file is then the
    // same on every system.
    const bool ascii = std::all_of(content.unit.begin(), content.unit.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // A unit of "mm" gives UTF-8; a unit with any byte of 0x80 or above takes the system code
    // page.
    const std::string encoding = ascii ? "UTF-8" : systemEncodingName();
    replacement_ = std::make_unique<FileReplacement>(target, [&](const std::function<void(const std::string&)>& write) {
        writeCalibrationDocument(content, encoding, write);
    });
    const CalibrationLoad load = loadCalibration(replacement_->newFile());
    if (!load.calibrator) throw std::runtime_error("the new file does not load: " + load.error);
    if (!holdsContent(*load.calibrator, content)) {
        throw std::runtime_error("the new file does not read back as the points");
    }
    // Set only after both checks pass; otherwise the constructor has thrown, so loaded() always
    // has a calibrator.
    calibrator_ = load.calibrator;
}

}  // namespace caltool
