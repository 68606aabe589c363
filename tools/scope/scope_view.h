// The live view: the heat map of the newest frame with the pins' diagonal
// marked, the analog inputs, digital port and counter, the frame rate and
// the column sensitivities, laid out for the terminal's size.
#ifndef KRA64_SCOPE_SCOPE_VIEW_H
#define KRA64_SCOPE_SCOPE_VIEW_H

#include "device/sensor_layout.h"
#include "scope/reading_scale.h"
#include "scope/scope_frame.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace scope {

struct ViewState {
    std::string source;
    bool hasFrame = false;
    ScopeFrame newest;
    // The newest frame's readings as shown (ReadingScale).
    Readings readings{};
    // With a calibration file: its unit, and the sensors without a curve,
    // which show the reading without calibration, marked.
    bool calibrated = false;
    std::string unit;
    std::array<bool, TavoKra::sensorCount> noCurve{};
    std::array<int32_t, TavoKra::matrixSize> sensitivities{};
    int selectedColumn = 0;
    // The reading drawn in the hottest colour.
    double scale = 100.0;
    double framesPerSecond = 0.0;
    uint64_t frames = 0;
    uint64_t framesLost = 0;
    double seconds = 0.0;
    std::string recordPath;
    // The failure that ended acquisition, empty while all is well.
    std::string error;
    // Whether keys are read: the help line says what they do.
    bool keys = true;
    // Whether the keys change sensitivities (not with a calibration file,
    // whose sensitivities hold).
    bool sensitivityKeys = true;
};

// The screen's lines, none wider than columns - 1 characters on screen and
// no more than `rows` of them; colour escapes only when `colour` is set.
std::vector<std::string> renderView(const ViewState& state, int columns, int rows, bool colour);

// The line printed once a second without a terminal.
std::string summaryLine(const ViewState& state);

// The scale steps the keys move through: 1, 2, 5, 10, ... 100000.
double nextScale(double scale, int direction);
// The smallest step that is at least the value.
double scaleAtLeast(double value);

}  // namespace scope

#endif
