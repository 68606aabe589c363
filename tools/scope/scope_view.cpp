/*
 * Renders the live view as text lines sized to the terminal, plus the one-line batch summary and
 * the display-scale steps. renderView picks a large or compact Layout, uses a Painter for colour
 * or character heat blocks, and stacks the headline, matrix, sensitivities, analog inputs, scale
 * legend and key or error line. It then drops lines beyond the terminal's rows and cuts each line
 * to its columns without splitting escapes. Numbers always show a decimal point, whatever the
 * locale.
 */
#include "scope/scope_view.h"

#include "recording/recording_format.h"
#include "scope/colour_ramp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace scope {

namespace {

const char* const reset = "\x1b[0m";
const char* const red = "\x1b[1;31m";
const char* const reverse = "\x1b[7m";

// The minimum size of the large layout.
constexpr int largeColumns = 120;
constexpr int largeRows = 30;

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    // A locale with a decimal comma must not change what the view shows.
    for (char* c = text; *c != '\0'; ++c) {
        if (*c == ',') *c = '.';
    }
    return text;
}

// The value in exactly `width` characters: with `decimals` decimals when it
// fits, whole otherwise, stars when even that does not fit.
std::string fitted(double value, int width, int decimals) {
    char pattern[16];
    // Builds a printf pattern such as "%8.2f" for width 8 and 2 decimals.
    std::snprintf(pattern, sizeof pattern, "%%%d.%df", width, decimals);
    std::string text = format(pattern, value);
    // Too wide with decimals: retried whole, e.g. 123456.78 at width 8 is "123456.78", 9
    // characters, so it becomes "  123457".
    if (static_cast<int>(text.size()) > width) {
        std::snprintf(pattern, sizeof pattern, "%%%d.0f", width);
        text = format(pattern, value);
    }
    // Still too wide, or inf or nan, it shows "***" or "nan", right-aligned; width must be at
    // least 3.
    if (static_cast<int>(text.size()) > width || !std::isfinite(value)) {
        text = std::string(static_cast<std::size_t>(width - 3), ' ') + (std::isnan(value) ? "nan" : "***");
    }
    return text;
}

// Right-aligns text to width; longer text comes back whole, not cut.
std::string padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Cuts a line with escapes to `limit` characters on screen.
std::string clipped(const std::string& line, int limit) {
    std::string result;
    int shown = 0;
    bool escaped = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A CSI sequence is copied whole up to its final letter from the listed set and takes no
        // width; an unterminated one takes the rest of the line.
        if (c == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            const std::size_t end = line.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
            const std::size_t stop = end == std::string::npos ? line.size() : end + 1;
            result += line.substr(i, stop - i);
            escaped = true;
            i = stop - 1;
            continue;
        }
        if (shown >= limit) break;
        result += c;
        ++shown;
    }
    // Escapes seen means a colour may be open, so a closing reset keeps a cut line from colouring
    // the next.
    if (escaped) result += reset;
    return result;
}

class Painter {
public:
    Painter(bool colour, double scale) : colour(colour), scale(scale) {}

    // A block of the heat colour of the value, `width` wide.
    std::string block(double value, int width) const {
        // fraction is the value relative to the display scale; it picks a ramp character, or a
        // 256-colour background index.
        const double fraction = value / scale;
        if (!colour) return std::string(static_cast<std::size_t>(width), rampCharacter(fraction));
        return "\x1b[48;5;" + std::to_string(terminalColour(fraction)) + "m" +
               std::string(static_cast<std::size_t>(width), ' ') + reset;
    }

    std::string legend(int width) const {
        std::string text;
        // Samples each cell at its midpoint, e.g. width 20 and scale 100: cell 0 shows 2.5, cell
        // 19 shows 97.5.
        for (int i = 0; i < width; ++i) text += block(scale * (i + 0.5) / width, 1);
        return text;
    }

    std::string selected(const std::string& text) const { return colour ? reverse + text + reset : text; }
    std::string alarm(const std::string& text) const { return colour ? red + text + reset : text; }

private:
    bool colour;
    double scale;
};

// Cell sizes of one layout; cellWidth is the block, the value and the two bracket-or-space
// columns.
struct Layout {
    int blockWidth;
    int valueWidth;
    int decimals;
    int labelWidth;
    bool tallRows;
    int cellWidth() const { return blockWidth + valueWidth + 2; }
};

std::string headline(const ViewState& state) {
    std::string text = "kra64-scope  " + state.source + "   " + format("%.1f", state.framesPerSecond) +
                       " frames/s   lost " + std::to_string(state.framesLost) + "   frames " +
                       std::to_string(state.frames) + "   " + format("%.1f", state.seconds) + " s";
    return text;
}

// Each row gives a values line of block, bracket or space, value, bracket or space per column; the
// large layout adds a second line of blocks only, so heat cells stand two lines tall. Diagonal
// cells are bracketed.
std::vector<std::string> matrixLines(const ViewState& state, const Layout& layout, const Painter& paint) {
    std::vector<std::string> lines;
    const int size = TavoKra::matrixSize;
    // The heading sets each cN label past the block and the opening bracket column, so it stands
    // over its value.
    std::string heading(static_cast<std::size_t>(layout.labelWidth), ' ');
    for (int column = 0; column < size; ++column) {
        heading += std::string(static_cast<std::size_t>(layout.blockWidth + 1), ' ') +
                   padded("c" + std::to_string(column), static_cast<std::size_t>(layout.valueWidth)) + " ";
    }
    lines.push_back(heading);
    for (int row = 0; row < size; ++row) {
        std::string values = padded("r" + std::to_string(row), static_cast<std::size_t>(layout.labelWidth - 1)) + " ";
        std::string blocks(static_cast<std::size_t>(layout.labelWidth), ' ');
        for (int column = 0; column < size; ++column) {
            const bool diagonal = row == column;
            const std::size_t k = static_cast<std::size_t>(row * size + column);
            const double reading = state.hasFrame ? state.readings[k] : 0.0;
            // Positions without a curve show x blocks instead of colour, matching the xx note in
            // the scale line.
            const std::string block = state.noCurve[k] ? std::string(static_cast<std::size_t>(layout.blockWidth), 'x')
                                                       : paint.block(reading, layout.blockWidth);
            values += block;
            values += diagonal ? "[" : " ";
            values += state.hasFrame ? fitted(reading, layout.valueWidth, layout.decimals)
                                     : padded("-", static_cast<std::size_t>(layout.valueWidth));
            values += diagonal ? "]" : " ";
            blocks += block + std::string(static_cast<std::size_t>(layout.valueWidth + 2), ' ');
        }
        lines.push_back(values);
        if (layout.tallRows) lines.push_back(blocks);
    }
    return lines;
}

std::string sensitivityLine(const ViewState& state, const Layout& layout, const Painter& paint) {
    std::string line = "sens";
    line += std::string(static_cast<std::size_t>(layout.labelWidth - 4), ' ');
    for (int column = 0; column < TavoKra::matrixSize; ++column) {
        // The > < marks show only while the sensitivity keys are active; reverse video also needs
        // a keyboard.
        const bool chosen = column == state.selectedColumn && state.sensitivityKeys;
        line += std::string(static_cast<std::size_t>(layout.blockWidth), ' ');
        const std::string cell = std::string(chosen ? ">" : " ") +
                                 padded(std::to_string(state.sensitivities[static_cast<std::size_t>(column)]),
                                        static_cast<std::size_t>(layout.valueWidth)) +
                                 (chosen ? "<" : " ");
        line += chosen && state.keys ? paint.selected(cell) : cell;
    }
    return line;
}

std::string analogLine(const ViewState& state) {
    std::string line = "analog";
    for (int k = 0; k < TavoKra::analogInputCount; ++k) {
        line += " " + fitted(state.hasFrame ? state.newest.analogInputs[k] : 0.0, 8, 3);
    }
    char port[64];
    std::snprintf(port, sizeof port, "   port1 0x%04X   counter %lu", static_cast<unsigned>(state.newest.port),
                  static_cast<unsigned long>(state.newest.counter));
    return line + port;
}

std::string scaleLine(const ViewState& state, const Painter& paint, int legendWidth) {
    const std::string scale = "scale 0 " + paint.legend(legendWidth) + " " + format("%g", state.scale);
    if (!state.calibrated) return scale + "   [ ] = pins' diagonal, readings x100/2.5";
    return scale + " " + state.unit + "   [ ] = pins, xx = no curve (x100/2.5)";
}

std::string keyLine(const ViewState& state) {
    // Without keys the line only names a recording, or is empty.
    if (!state.keys) return state.recordPath.empty() ? "" : "recording to " + state.recordPath;
    std::string line = state.sensitivityKeys ? "keys: 0-7 column  +/- sensitivity  [/] scale  q quit"
                                             : "keys: [/] scale  q quit  (the file's sensitivities)";
    if (!state.recordPath.empty()) line += "  (recording)";
    return line;
}

}  // namespace

namespace {

// Built once: 1, 2 and 5 times each power of ten, kept up to 100000, i.e. 1, 2, 5, 10 ... 50000,
// 100000.
const std::vector<double>& scaleSteps() {
    static const std::vector<double> steps = [] {
        std::vector<double> all;
        for (double decade = 1; decade <= 100000; decade *= 10) {
            for (double step : {1.0, 2.0, 5.0}) {
                if (step * decade <= 100000) all.push_back(step * decade);
            }
        }
        return all;
    }();
    return steps;
}

}  // namespace

// Moves to the next larger or smaller step, stopping at the ends; the 0.01% tolerance keeps a
// scale on a step from matching itself. E.g. 50 goes up to 100 and down to 20; an off-step 30 goes
// to 50 or 20.
double nextScale(double scale, int direction) {
    const std::vector<double>& steps = scaleSteps();
    if (direction > 0) {
        for (double value : steps) {
            if (value > scale * 1.0001) return value;
        }
        return steps.back();
    }
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        if (*it < scale * 0.9999) return *it;
    }
    return steps.front();
}

// The smallest step not below value, e.g. 37 gives 50; anything above 100000 gets 100000.
double scaleAtLeast(double value) {
    for (double step : scaleSteps()) {
        if (step >= value) return step;
    }
    return scaleSteps().back();
}

std::vector<std::string> renderView(const ViewState& state, int columns, int rows, bool colour) {
    const bool large = columns >= largeColumns && rows >= largeRows;
    // Large: 4-wide blocks and 8-wide values with 2 decimals, in tall rows; compact: 2 and 5 wide
    // with 1 decimal, in single rows.
    const Layout layout = large ? Layout{4, 8, 2, 5, true} : Layout{2, 5, 1, 4, false};
    const Painter paint(colour, state.scale);

    std::vector<std::string> lines;
    lines.push_back(headline(state));
    lines.push_back("");
    for (const std::string& line : matrixLines(state, layout, paint)) lines.push_back(line);
    lines.push_back(sensitivityLine(state, layout, paint));
    lines.push_back("");
    lines.push_back(analogLine(state));
    lines.push_back(scaleLine(state, paint, large ? 40 : 20));
    if (state.error.empty()) {
        lines.push_back(keyLine(state));
    } else {
        lines.push_back(paint.alarm("error: " + state.error));
        lines.push_back(state.keys ? "press a key to quit" : "");
    }

    // Lines past the terminal's rows are dropped from the bottom; a negative row count leaves
    // none.
    if (static_cast<int>(lines.size()) > rows) lines.resize(static_cast<std::size_t>(std::max(rows, 0)));
    for (std::string& line : lines) line = clipped(line, columns - 1);
    return lines;
}

// The batch line: time and frame counts, and once a frame exists, the mean and largest reading of
// the newest frame, with that sensor's name.
std::string summaryLine(const ViewState& state) {
    std::string line = format("%7.1f", state.seconds) + " s  frames " + std::to_string(state.frames) + " (" +
                       format("%.1f", state.framesPerSecond) + "/s, " + std::to_string(state.framesLost) + " lost)";
    if (state.hasFrame) {
        double sum = 0.0;
        double peak = 0.0;
        int peakAt = 0;
        for (int k = 0; k < TavoKra::sensorCount; ++k) {
            const double reading = state.readings[static_cast<std::size_t>(k)];
            sum += reading;
            // k == 0 seeds the peak with the first reading, so all-negative readings still find
            // the true maximum; ties keep the lower index.
            if (k == 0 || reading > peak) {
                peak = reading;
                peakAt = k;
            }
        }
        line += "  mean " + format("%.1f", sum / TavoKra::sensorCount) + "  peak " + format("%.1f", peak) + " " +
                recording::sensorName(peakAt);
    }
    return line;
}

}  // namespace scope
