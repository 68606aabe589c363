/*
 * Shows the components' pins as a text table redrawn in place with ANSI escapes, either a block
 * per component or a line each when there are more than maxFullTables. update and finish first
 * widen each component's bar scale with its current sensor magnitudes, then draw. update draws at
 * most once per refreshInterval of run time (status.seconds), while finish always draws. A bar's
 * length is the value's magnitude divided by the largest magnitude seen for that component, and
 * that scale never shrinks.
 */
#include "hostsim/terminal_table.h"

#include "hostsim/component_setup.h"
#include "hostsim/pin_text.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace hostsim {

namespace {

constexpr int barWidth = 30;

std::string padded(std::string text, std::size_t width) {
    // Pads short texts with spaces and leaves longer ones whole, so a long label widens its line.
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string rightAligned(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string inputSummary(const Component& component) {
    const std::vector<double>& values = component.inputValues();
    const std::vector<std::string>& names = component.inputNames();
    std::string text;
    // The first input is shown alone, the rest as a named range: inputs A, B and C give "A 5
    // B..C: 1 2".
    if (!names.empty()) text = names[0] + " " + pinNumber(values[0], 0);
    if (names.size() > 1) {
        text += "   " + names[1] + ".." + names.back() + ":";
        for (std::size_t i = 1; i < names.size(); ++i) text += " " + pinNumber(values[i], 0);
    }
    return text;
}

}  // namespace

TerminalTable::TerminalTable(std::FILE* out, std::string title) : out(out), title(std::move(title)) {}

void TerminalTable::update(const RunStatus& status, const std::vector<Component>& components) {
    for (std::size_t i = 0; i < components.size(); ++i) rememberScale(i, components[i]);
    // The first call always draws; later ones wait until run time reaches nextDraw, not wall time.
    if (drawn && status.seconds < nextDraw) return;
    nextDraw = status.seconds + refreshInterval;
    draw(status, components);
}

void TerminalTable::finish(const RunStatus& status, const std::vector<Component>& components) {
    for (std::size_t i = 0; i < components.size(); ++i) rememberScale(i, components[i]);
    draw(status, components);
}

void TerminalTable::rememberScale(std::size_t component, const Component& pins) {
    // New components start at a scale of 1.0, so readings smaller than 1 in magnitude draw against
    // 1.
    if (scale.size() <= component) scale.resize(component + 1, 1.0);
    for (int j = 0; j < pins::sensorOutputs; ++j) {
        const double magnitude = std::fabs(pins.sensor(j));
        // Infinities and not-a-number are skipped, keeping the scale finite.
        if (std::isfinite(magnitude)) scale[component] = std::max(scale[component], magnitude);
    }
}

std::string TerminalTable::bar(std::size_t component, double value) const {
    if (!std::isfinite(value)) return "|" + std::string(barWidth, '?') + "|";
    // With a scale of 200, a value of -50 gives 0.25 * 30 = 7.5, rounded to 8 '=' marks; negatives
    // use '=' and positives '#'.
    const double fraction = std::min(1.0, std::fabs(value) / scale[component]);
    const int filled = static_cast<int>(std::lround(fraction * barWidth));
    return "|" + std::string(static_cast<std::size_t>(filled), value < 0 ? '=' : '#') +
           std::string(static_cast<std::size_t>(barWidth - filled), ' ') + "|";
}

void TerminalTable::draw(const RunStatus& status, const std::vector<Component>& components) {
    std::vector<std::string> lines;
    char heading[256];
    std::snprintf(heading, sizeof heading, "%s   step %llu   %.2f s   %g Hz   Ctrl-C stops", title.c_str(),
                  static_cast<unsigned long long>(status.steps), status.seconds, status.rate);
    lines.emplace_back(heading);
    lines.emplace_back();

    const bool full = components.size() <= maxFullTables;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        const std::vector<std::string>& names = c.outputNames();
        // Pins beyond the module's output names get an empty name.
        auto name = [&](int pin) { return pin < static_cast<int>(names.size()) ? names[pin] : std::string(); };
        const std::string label = "[" + std::to_string(i) + "] " + describeConfiguration(c.block());
        if (full) {
            lines.push_back(padded(label, 28) + "  " + inputSummary(c));
            for (int j = 0; j < pins::sensorOutputs; ++j) {
                lines.push_back("    " + padded(name(j), 10) + rightAligned(pinNumber(c.sensor(j)), 10) + "  " +
                                bar(i, c.sensor(j)));
            }
            lines.push_back("    " + padded(name(pins::hasErrorOutput), 10) +
                            rightAligned(pinNumber(c.hasError(), 1), 10));
            lines.push_back("    " + padded(name(pins::errorTextOutput), 10) + "  " + quotedText(c.errorText()));
            lines.emplace_back();
        } else {
            std::string line = padded(label, 22);
            for (int j = 0; j < pins::sensorOutputs; ++j) line += rightAligned(pinNumber(c.sensor(j), 1), 8);
            line += "  " + name(pins::hasErrorOutput) + " " + pinNumber(c.hasError(), 1);
            line += "  " + quotedText(c.errorText());
            lines.push_back(line);
        }
    }

    // The first frame clears the screen; later ones only move the cursor home and overwrite it.
    // Erasing to the end of each line and below the last one removes leftovers when lines or the
    // table grow shorter.
    std::string screen = drawn ? "\x1b[H" : "\x1b[2J\x1b[H";
    for (const std::string& line : lines) screen += line + "\x1b[K\n";
    screen += "\x1b[J";
    std::fputs(screen.c_str(), out);
    std::fflush(out);
    drawn = true;
}

}  // namespace hostsim
