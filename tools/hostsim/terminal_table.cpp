#include "hostsim/terminal_table.h"

#include "cli/number_text.h"
#include "hostsim/component_setup.h"
#include "hostsim/pin_text.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace hostsim {

namespace {

const char alarmOn[] = "\x1b[1;31m";
const char alarmOff[] = "\x1b[0m";

constexpr std::size_t nameWidth = 10;
constexpr std::size_t valueWidth = 10;
constexpr std::size_t compactValueWidth = 7;
constexpr std::size_t compactLabelWidth = 18;
constexpr std::size_t maxCompactLabelWidth = 40;
constexpr std::size_t maxBarWidth = 60;
constexpr std::size_t minBarWidth = 5;

// One line of the screen, cut at its width; colour escapes take no width.
// A cut never leaves part of a word: a number is shown whole or not at all.
class ScreenLine {
public:
    ScreenLine(std::size_t limit, bool colour) : limit(limit), colour(colour) {}

    std::size_t room() const { return limit - std::min(limit, width); }

    ScreenLine& add(const std::string& text) {
        std::string kept = text.substr(0, room());
        if (kept.size() < text.size() && text[kept.size()] != ' ') {
            const std::size_t blank = kept.find_last_of(' ');
            kept.resize(blank == std::string::npos ? 0 : blank);
        }
        text_ += kept;
        width += kept.size();
        return *this;
    }

    ScreenLine& addAlarm(const std::string& text, bool alarm) {
        if (!alarm || !colour) return add(text);
        text_ += alarmOn;
        add(text);
        text_ += alarmOff;
        return *this;
    }

    ScreenLine& padTo(std::size_t column) {
        if (width < column) add(std::string(column - width, ' '));
        return *this;
    }

    const std::string& text() const { return text_; }

private:
    std::size_t limit;
    bool colour;
    std::size_t width = 0;
    std::string text_;
};

// The text cut at a blank to fit width: no word, and so no number or
// address, is shown in part.
std::string wordsWithin(const std::string& text, std::size_t width) {
    return ScreenLine(width, false).add(text).text();
}

std::string rightAligned(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// Quoted, and only printable ASCII: a terminal must not take a module's
// bytes for escapes or for characters of another width.
std::string screenText(const std::string& text) {
    std::string plain = text;
    for (char& c : plain) {
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
    return quotedText(plain);
}

std::string outputName(const Component& component, int pin, const char* fallback) {
    const std::vector<std::string>& names = component.outputNames();
    return pin < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(pin)] : std::string(fallback);
}

// The input pins in the longest words that fit room; words are shortened,
// numbers never: empty when not even the shortest form fits.
std::string inputSummary(const Component& component, std::size_t room) {
    const std::vector<double>& values = component.inputValues();
    const std::vector<std::string>& names = component.inputNames();
    if (names.empty()) return "";
    std::string sensitivities;
    bool allEqual = true;
    for (std::size_t i = 1; i < names.size(); ++i) {
        sensitivities += " " + pinNumber(values[i], 0);
        allEqual = allEqual && pinNumber(values[i], 0) == pinNumber(values[1], 0);
    }
    const std::string average = pinNumber(values[0], 0);
    std::vector<std::string> forms;
    if (names.size() == 1) {
        forms = {names[0] + " " + average, "Avg " + average};
    } else {
        forms = {names[0] + " " + average + "   " + names[1] + ".." + names.back() + ":" + sensitivities,
                 "Avg " + average + "  Sens:" + sensitivities};
        if (allEqual) forms.push_back("Avg " + average + "  Sens all " + pinNumber(values[1], 0));
    }
    for (const std::string& form : forms) {
        if (form.size() <= room) return form;
    }
    return "";
}

std::string bar(double value, double scale, std::size_t width) {
    if (!std::isfinite(value)) return "|" + std::string(width, '?') + "|";
    const double fraction = std::min(1.0, std::fabs(value) / scale);
    const std::size_t filled = static_cast<std::size_t>(std::lround(fraction * static_cast<double>(width)));
    return "|" + std::string(filled, value < 0 ? '=' : '#') + std::string(width - filled, ' ') + "|";
}

enum class Layout { full, medium, compact };

// Rows of a layout: heading, note and a blank line, then the components;
// full and medium leave a blank line between components.
std::size_t heightOf(Layout layout, std::size_t components) {
    switch (layout) {
    case Layout::full:
        return 3 + 12 * components - 1;
    case Layout::medium:
        return 3 + 11 * components - 1;
    case Layout::compact:
        return 4 + components;  // and the error lines that fit
    }
    return 0;
}

}  // namespace

TerminalTable::TerminalTable(std::FILE* out, std::string title, bool colour)
    : out(out), title(std::move(title)), colour(colour) {}

TerminalTable::~TerminalTable() {
    if (onAlternateScreen) leaveAlternateScreen(out);
}

void TerminalTable::rememberScales(const std::vector<Component>& components) {
    scales.resize(components.size(), 1.0);
    for (std::size_t i = 0; i < components.size(); ++i) {
        for (int j = 0; j < pins::sensorOutputs; ++j) {
            const double magnitude = std::fabs(components[i].sensor(j));
            if (std::isfinite(magnitude)) scales[i] = std::max(scales[i], magnitude);
        }
    }
}

void TerminalTable::update(const RunStatus& status, const std::vector<Component>& components) {
    rememberScales(components);
    if (onAlternateScreen && status.seconds < nextDraw && terminalResizes() == drawnResizes) return;
    nextDraw = status.seconds + refreshInterval;
    draw(status, components);
}

void TerminalTable::finish(const RunStatus& status, const std::vector<Component>& components) {
    rememberScales(components);
    if (onAlternateScreen) {
        leaveAlternateScreen(out);
        onAlternateScreen = false;
    }
    // The last values stay on the normal screen, as in the compact table.
    const TerminalSize size = terminalSize(out).value_or(TerminalSize{});
    const std::size_t limit = static_cast<std::size_t>(std::max(20, size.columns - 1));
    std::string text = "kra64-host: the last values, step " + std::to_string(status.steps) + " at " +
                       pinNumber(status.seconds, 2) + " s:\n";
    ScreenLine header(limit, colour);
    header.add("  component").padTo(compactLabelWidth + 2);
    for (int j = 0; j < pins::sensorOutputs; ++j) header.add(rightAligned("S" + std::to_string(j), compactValueWidth));
    text += header.text() + "\n";
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        const bool alarm = c.hasError() != 0.0;
        const std::string label = "[" + std::to_string(i) + "] " + describeConfiguration(c.block());
        ScreenLine row(limit, colour);
        row.add("  ");
        if (label.size() >= compactLabelWidth) {
            text += row.add(label).text() + "\n";
            row = ScreenLine(limit, colour);
            row.add("  ");
        } else {
            row.add(label);
        }
        row.padTo(compactLabelWidth + 2);
        for (int j = 0; j < pins::sensorOutputs; ++j) {
            row.add(rightAligned(pinNumber(c.sensor(j), 1), compactValueWidth));
        }
        if (alarm) row.addAlarm("  E " + screenText(c.errorText()), true);
        text += row.text() + "\n";
    }
    std::fputs(text.c_str(), out);
    std::fflush(out);
}

std::vector<std::string> TerminalTable::render(const RunStatus& status, const std::vector<Component>& components,
                                               TerminalSize size) const {
    const std::size_t limit = static_cast<std::size_t>(std::max(1, size.columns - 1));
    const std::size_t rows = static_cast<std::size_t>(std::max(1, size.rows));
    Layout layout = Layout::compact;
    for (Layout candidate : {Layout::full, Layout::medium}) {
        if (heightOf(candidate, components.size()) <= rows && limit >= 26 + minBarWidth + 2) {
            layout = candidate;
            break;
        }
    }
    // The compact rows give the label what the eight values leave.
    const std::size_t labelWidth =
        std::min(maxCompactLabelWidth,
                 std::max(compactLabelWidth, limit - std::min(limit, pins::sensorOutputs * compactValueWidth)));
    const std::size_t barWidth = std::min(maxBarWidth, std::max(minBarWidth, limit - std::min(limit, std::size_t{28})));

    std::vector<std::string> lines;
    auto line = [&]() { return ScreenLine(limit, colour); };
    lines.push_back(line()
                        .add(title + "   step " + std::to_string(status.steps) + "   " + pinNumber(status.seconds, 2) +
                             " s   " + cli::significantText(status.rate, 6) + " steps/s   Ctrl-C stops")
                        .text());
    if (layout == Layout::compact) {
        lines.push_back(line().add("values of \"Sensor 0\"..\"Sensor 7\" per component; E: \"HasError\" set").text());
        lines.emplace_back();
        ScreenLine header = line();
        header.add("component").padTo(labelWidth);
        for (int j = 0; j < pins::sensorOutputs; ++j)
            header.add(rightAligned("S" + std::to_string(j), compactValueWidth));
        lines.push_back(header.text());
    } else {
        lines.push_back(line().add("bars: |value| / the component's full scale (largest so far); = below zero").text());
        lines.emplace_back();
    }

    for (std::size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        const bool alarm = c.hasError() != 0.0;
        const std::string label = "[" + std::to_string(i) + "] " + describeConfiguration(c.block());
        const std::string hasError = outputName(c, pins::hasErrorOutput, "HasError");
        const std::string errorText = outputName(c, pins::errorTextOutput, "$Error");
        const std::string scale = "full scale " + pinNumber(i < scales.size() ? scales[i] : 1.0);

        if (layout == Layout::compact) {
            if (lines.size() + 1 == rows && i + 1 < components.size()) {
                lines.push_back(line()
                                    .add("... and " + std::to_string(components.size() - i) +
                                         " more components: make the terminal taller")
                                    .text());
                break;
            }
            ScreenLine row = line();
            row.add(wordsWithin(label, labelWidth - 1)).padTo(labelWidth);
            for (int j = 0; j < pins::sensorOutputs; ++j) {
                row.add(rightAligned(pinNumber(c.sensor(j), 1), compactValueWidth));
            }
            row.addAlarm(alarm ? " E" : "", alarm);
            lines.push_back(row.text());
            // The error text below its row while the rest still fits.
            const std::size_t rowsLeft = components.size() - i - 1;
            if (alarm && lines.size() + rowsLeft < rows) {
                lines.push_back(line().add("    ").addAlarm(errorText + " " + screenText(c.errorText()), true).text());
            }
            continue;
        }

        if (i > 0) lines.emplace_back();
        if (layout == Layout::full) {
            ScreenLine heading = line();
            heading.add(label + "   " + scale);
            // In a column of its own when it fits there, else closer.
            const std::size_t inputsColumn = 50;
            const std::size_t room = heading.room();
            const bool columnFree = limit - room + 2 <= inputsColumn;
            const std::string apart = columnFree ? inputSummary(c, limit - std::min(limit, inputsColumn)) : "";
            const std::string near = inputSummary(c, room < 3 ? 0 : room - 3);
            if (!apart.empty() && apart.size() >= near.size()) {
                heading.padTo(inputsColumn).add(apart);
            } else if (!near.empty()) {
                heading.add("   " + near);
            }
            lines.push_back(heading.text());
        } else {
            lines.push_back(line().add(label + "   " + scale).text());
        }
        for (int j = 0; j < pins::sensorOutputs; ++j) {
            ScreenLine row = line();
            row.add("  ").add(outputName(c, j, "")).padTo(2 + nameWidth);
            row.add(rightAligned(pinNumber(c.sensor(j)), valueWidth)).add("  ");
            row.add(bar(c.sensor(j), i < scales.size() ? scales[i] : 1.0, barWidth));
            lines.push_back(row.text());
        }
        if (layout == Layout::full) {
            ScreenLine flag = line();
            flag.add("  ").add(hasError).padTo(2 + nameWidth);
            flag.addAlarm(rightAligned(pinNumber(c.hasError(), 1), valueWidth), alarm);
            lines.push_back(flag.text());
            ScreenLine text = line();
            text.add("  ").add(errorText).padTo(2 + nameWidth).add("  ");
            text.addAlarm(screenText(c.errorText()), alarm);
            lines.push_back(text.text());
        } else {
            ScreenLine flags = line();
            flags.add("  ").addAlarm(
                hasError + " " + pinNumber(c.hasError(), 1) + "   " + errorText + " " + screenText(c.errorText()),
                alarm);
            lines.push_back(flags.text());
        }
    }
    if (lines.size() > rows) lines.resize(rows);
    return lines;
}

void TerminalTable::draw(const RunStatus& status, const std::vector<Component>& components) {
    const TerminalSize size = terminalSize(out).value_or(TerminalSize{});
    std::string screen;
    if (!onAlternateScreen) {
        enterAlternateScreen(out);
        onAlternateScreen = true;
        drawnSize = TerminalSize{0, 0};
    }
    drawnResizes = terminalResizes();
    // A new size leaves text where the old one had it: clear it all.
    if (size.columns != drawnSize.columns || size.rows != drawnSize.rows) screen += "\x1b[2J";
    drawnSize = size;

    const std::vector<std::string> lines = render(status, components, size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        screen += "\x1b[" + std::to_string(i + 1) + ";1H" + lines[i] + "\x1b[K";
    }
    if (static_cast<int>(lines.size()) < size.rows) screen += "\x1b[" + std::to_string(lines.size() + 1) + ";1H\x1b[J";
    std::fputs(screen.c_str(), out);
    std::fflush(out);
}

}  // namespace hostsim
