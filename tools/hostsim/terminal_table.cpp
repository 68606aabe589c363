/*
 * Shows the components live on the terminal's alternate screen, then leaves a table of their last
 * values on the normal screen. update keeps each component's largest finite sensor magnitude and
 * redraws once refreshInterval has passed or the terminal has been resized. draw measures the
 * terminal; render chooses the full, medium or compact layout from its rows and columns and builds
 * the lines, which ScreenLine keeps within the width without cutting a word. draw then places each
 * line with cursor escapes and clears whatever is left over. finish leaves the alternate screen
 * before printing, and the destructor leaves it if finish never ran.
 */
#include "hostsim/terminal_table.h"

#include "cli/number_text.h"
#include "hostsim/component_setup.h"
#include "hostsim/pin_text.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace hostsim {

namespace {

// Bold red on and reset-all escapes, used only when colour is on.
const char alarmOn[] = "\x1b[1;31m";
const char alarmOff[] = "\x1b[0m";

constexpr std::size_t nameWidth = 10;
constexpr std::size_t valueWidth = 10;
constexpr std::size_t compactValueWidth = 7;
constexpr std::size_t compactLabelWidth = 18;
constexpr std::size_t maxCompactLabelWidth = 40;
// Bounds for the bar width that screenFor derives from the line limit.
constexpr std::size_t maxBarWidth = 60;
constexpr std::size_t minBarWidth = 5;
// Ends a compact row whose component has "HasError" set.
constexpr char errorFlag[] = " E";

// One line of the screen, cut at its width; colour escapes take no width.
// A cut never leaves part of a word: a number is shown whole or not at all.
class ScreenLine {
public:
    // limit is the visible width; with colour false, addAlarm adds no escapes.
    ScreenLine(std::size_t limit, bool colour) : limit(limit), colour(colour) {}

    // Zero once the width has reached the limit.
    std::size_t room() const { return limit - std::min(limit, width); }

    // With room 8, "12.5 kPa ab" keeps "12.5 kPa" because the next character is a blank. With room
    // 6, "12.5 k" is followed by 'P', so it is cut back to the last blank, giving "12.5". A kept
    // part with no blank is dropped whole.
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
        // The escapes go in even when add keeps nothing, and they never count toward the width.
        text_ += alarmOn;
        add(text);
        text_ += alarmOff;
        return *this;
    }

    ScreenLine& padTo(std::size_t column) {
        // The padding passes through add too, so it stops at the limit; a line already past the
        // column is left as it is.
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
    // Longer text is returned uncut.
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
    // Uses the fallback when the component reports fewer names than the pin number.
    return pin < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(pin)] : std::string(fallback);
}

// The input pins in the longest words that fit room; words are shortened,
// numbers never: empty when not even the shortest form fits.
std::string inputSummary(const Component& component, std::size_t room) {
    // Pin 0 is shown as the average and pins 1 onward as sensitivities; values is indexed up to
    // names.size(), so it must have at least that many entries.
    const std::vector<double>& values = component.inputValues();
    const std::vector<std::string>& names = component.inputNames();
    if (names.empty()) return "";
    std::string sensitivities;
    bool allEqual = true;
    for (std::size_t i = 1; i < names.size(); ++i) {
        sensitivities += " " + pinNumber(values[i], 0);
        // Compared by their printed text, not by their values.
        allEqual = allEqual && pinNumber(values[i], 0) == pinNumber(values[1], 0);
    }
    const std::string average = pinNumber(values[0], 0);
    // Forms run from longest to shortest and the first that fits wins: for example "A 5   S1..S3:
    // 1 1 1", then "Avg 5  Sens: 1 1 1", then, when all are equal, "Avg 5  Sens all 1".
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
    // A non-finite value fills the bar with '?'.
    if (!std::isfinite(value)) return "|" + std::string(width, '?') + "|";
    // Values beyond the scale fill the bar. With -3, scale 4 and width 8, 6 '=' and 2 blanks give
    // "|======  |".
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

// The room a drawing has and what it does with it.
struct Screen {
    std::size_t limit;  // the widest line
    std::size_t rows;
    Layout layout;
    std::size_t labelWidth;  // of a compact row's component
    std::size_t barWidth;
    bool colour;

    ScreenLine line() const { return ScreenLine(limit, colour); }
};

Screen screenFor(terminal::TerminalSize size, std::size_t components, bool colour) {
    Screen screen{};
    // The last column stays unused, so a full-width line does not make the terminal wrap.
    screen.limit = static_cast<std::size_t>(std::max(1, size.columns - 1));
    screen.rows = static_cast<std::size_t>(std::max(1, size.rows));
    screen.colour = colour;
    screen.layout = Layout::compact;
    // Takes the first of full and medium that fits both height and width. At 30 rows, two
    // components get full (26), while three need 38 or 35 rows and get compact.
    for (Layout candidate : {Layout::full, Layout::medium}) {
        if (heightOf(candidate, components) <= screen.rows && screen.limit >= 26 + minBarWidth + 2) {
            screen.layout = candidate;
            break;
        }
    }
    // A compact row gives its label what the eight values and the " E" flag
    // leave.
    const std::size_t rowRest = pins::sensorOutputs * compactValueWidth + (sizeof errorFlag - 1);
    // The label takes what the values leave, clamped between 18 and 40 columns.
    screen.labelWidth =
        std::min(maxCompactLabelWidth, std::max(compactLabelWidth, screen.limit - std::min(screen.limit, rowRest)));
    // limit minus 28, clamped to 5..60: a limit of 79 gives 51, 200 gives 60, 30 gives 5.
    screen.barWidth =
        std::min(maxBarWidth, std::max(minBarWidth, screen.limit - std::min(screen.limit, std::size_t{28})));
    return screen;
}

// The run's line, then what the rows show.
std::vector<std::string> heading(const Screen& screen, const std::string& title, const RunStatus& status) {
    std::vector<std::string> lines;
    lines.push_back(screen.line()
                        .add(title + "   step " + std::to_string(status.steps) + "   " + pinNumber(status.seconds, 2) +
                             " s   " + cli::significantText(status.rate, 6) + " steps/s   Ctrl-C stops")
                        .text());
    // The compact heading has four lines and the others three, matching heightOf.
    if (screen.layout == Layout::compact) {
        lines.push_back(
            screen.line().add("values of \"Sensor 0\"..\"Sensor 7\" per component; E: \"HasError\" set").text());
        lines.emplace_back();
        ScreenLine header = screen.line();
        header.add("component").padTo(screen.labelWidth);
        for (int j = 0; j < pins::sensorOutputs; ++j)
            header.add(rightAligned("S" + std::to_string(j), compactValueWidth));
        lines.push_back(header.text());
    } else {
        lines.push_back(
            screen.line().add("bars: |value| / the component's full scale (largest so far); = below zero").text());
        lines.emplace_back();
    }
    return lines;
}

std::string componentLabel(std::size_t index, const Component& component) {
    return "[" + std::to_string(index) + "] " + describeConfiguration(component.block());
}

// Component i on one row, its error text below while the rest still fits;
// false, after a line that says how many are left out, when the screen is
// full.
bool addCompactRow(std::vector<std::string>& lines, const Screen& screen, std::size_t i,
                   const std::vector<Component>& components) {
    const Component& c = components[i];
    // On the last free row, when more components remain than this one, a notice takes the row and
    // counts this one too: with 5 components and i = 3 it says "2 more". The last component takes
    // the final row itself.
    if (lines.size() + 1 == screen.rows && i + 1 < components.size()) {
        lines.push_back(
            screen.line()
                .add("... and " + std::to_string(components.size() - i) + " more components: make the terminal taller")
                .text());
        return false;
    }
    const bool alarm = c.hasError() != 0.0;
    ScreenLine row = screen.line();
    row.add(wordsWithin(componentLabel(i, c), screen.labelWidth - 1)).padTo(screen.labelWidth);
    for (int j = 0; j < pins::sensorOutputs; ++j) row.add(rightAligned(pinNumber(c.sensor(j), 1), compactValueWidth));
    row.addAlarm(alarm ? errorFlag : "", alarm);
    lines.push_back(row.text());
    const std::size_t rowsLeft = components.size() - i - 1;
    // The error line is added only if every remaining component still gets a row after it.
    if (alarm && lines.size() + rowsLeft < screen.rows) {
        const std::string errorText = outputName(c, pins::errorTextOutput, "$Error");
        lines.push_back(screen.line().add("    ").addAlarm(errorText + " " + screenText(c.errorText()), true).text());
    }
    return true;
}

// The full layout's heading: the label and scale, and the inputs in a
// column of their own when they fit there, else closer.
std::string panelHeading(const Screen& screen, const std::string& labelAndScale, const Component& component) {
    ScreenLine heading = screen.line();
    heading.add(labelAndScale);
    const std::size_t inputsColumn = 50;
    const std::size_t room = heading.room();
    // screen.limit - room is the width already used; the column is free when the heading ends at
    // least two columns before it. With limit 119 and a 40-wide heading, 42 <= 50, so the apart
    // form gets 69 columns.
    const bool columnFree = screen.limit - room + 2 <= inputsColumn;
    const std::string apart =
        columnFree ? inputSummary(component, screen.limit - std::min(screen.limit, inputsColumn)) : "";
    // Three columns are reserved for the "   " separator.
    const std::string near = inputSummary(component, room < 3 ? 0 : room - 3);
    // The column is used only when it shows a form at least as long as the near one.
    if (!apart.empty() && apart.size() >= near.size()) {
        heading.padTo(inputsColumn).add(apart);
    } else if (!near.empty()) {
        heading.add("   " + near);
    }
    return heading.text();
}

// Component i with a line per sensor and its bar, then "HasError" and
// "$Error": on lines of their own in the full layout, on one in the medium.
void addPanel(std::vector<std::string>& lines, const Screen& screen, std::size_t i, const Component& c, double scale) {
    const bool alarm = c.hasError() != 0.0;
    const std::string hasError = outputName(c, pins::hasErrorOutput, "HasError");
    const std::string errorText = outputName(c, pins::errorTextOutput, "$Error");
    const std::string labelAndScale = componentLabel(i, c) + "   full scale " + pinNumber(scale);
    if (screen.layout == Layout::full) {
        lines.push_back(panelHeading(screen, labelAndScale, c));
    } else {
        lines.push_back(screen.line().add(labelAndScale).text());
    }
    for (int j = 0; j < pins::sensorOutputs; ++j) {
        ScreenLine row = screen.line();
        // A name wider than its column is not cut; it pushes the rest of the row to the right.
        row.add("  ").add(outputName(c, j, "")).padTo(2 + nameWidth);
        row.add(rightAligned(pinNumber(c.sensor(j)), valueWidth)).add("  ");
        row.add(bar(c.sensor(j), scale, screen.barWidth));
        lines.push_back(row.text());
    }
    if (screen.layout == Layout::full) {
        ScreenLine flag = screen.line();
        flag.add("  ").add(hasError).padTo(2 + nameWidth);
        flag.addAlarm(rightAligned(pinNumber(c.hasError(), 1), valueWidth), alarm);
        lines.push_back(flag.text());
        ScreenLine text = screen.line();
        text.add("  ").add(errorText).padTo(2 + nameWidth).add("  ");
        text.addAlarm(screenText(c.errorText()), alarm);
        lines.push_back(text.text());
    } else {
        ScreenLine flags = screen.line();
        flags.add("  ").addAlarm(
            hasError + " " + pinNumber(c.hasError(), 1) + "   " + errorText + " " + screenText(c.errorText()), alarm);
        lines.push_back(flags.text());
    }
}

}  // namespace

TerminalTable::TerminalTable(std::FILE* out, std::string title, bool colour)
    : out(out), title(std::move(title)), colour(colour) {}

TerminalTable::~TerminalTable() {
    // Covers runs where finish was never called, for example when a step threw.
    if (onAlternateScreen) terminal::leaveAlternateScreen(out);
}

void TerminalTable::rememberScales(const std::vector<Component>& components) {
    // A new component starts at 1.0 and scales only grow, so a bar's full scale never shrinks
    // during the run and never falls below 1; non-finite values are skipped.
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
    // Skips drawing while already on the alternate screen, before nextDraw, and with no resize
    // since the last draw; the first call always draws, and a resize forces a redraw at once.
    if (onAlternateScreen && status.seconds < nextDraw && terminal::terminalResizes() == drawnResizes) return;
    nextDraw = status.seconds + refreshInterval;
    draw(status, components);
}

void TerminalTable::finish(const RunStatus& status, const std::vector<Component>& components) {
    rememberScales(components);
    // Left before printing so the text lands on the normal screen and stays there after the
    // process exits.
    if (onAlternateScreen) {
        terminal::leaveAlternateScreen(out);
        onAlternateScreen = false;
    }
    // The last values stay on the normal screen, as in the compact table.
    const terminal::TerminalSize size = terminal::terminalSize(out).value_or(terminal::TerminalSize{});
    // An unknown size falls back to the default TerminalSize, and the limit is at least 20
    // columns.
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
        // A label of 18 characters or more gets a line of its own, and its values go on the next
        // line at the usual column.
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
                                               terminal::TerminalSize size) const {
    const Screen screen = screenFor(size, components.size(), colour);
    std::vector<std::string> lines = heading(screen, title, status);
    for (std::size_t i = 0; i < components.size(); ++i) {
        // Falls back to 1.0 for a component that has no scale yet.
        const double scale = i < scales.size() ? scales[i] : 1.0;
        if (screen.layout != Layout::compact) {
            if (i > 0) lines.emplace_back();
            addPanel(lines, screen, i, components[i], scale);
        } else if (!addCompactRow(lines, screen, i, components)) {
            break;
        }
    }
    // A final cut, so no layout writes past the bottom row even when the heading alone is taller
    // than the screen.
    if (lines.size() > screen.rows) lines.resize(screen.rows);
    return lines;
}

void TerminalTable::draw(const RunStatus& status, const std::vector<Component>& components) {
    const terminal::TerminalSize size = terminal::terminalSize(out).value_or(terminal::TerminalSize{});
    std::string screen;
    if (!onAlternateScreen) {
        terminal::enterAlternateScreen(out);
        onAlternateScreen = true;
        // The reset makes the first draw after entering always clear the screen.
        drawnSize = terminal::TerminalSize{0, 0};
    }
    // update compares against this count to skip draws until the next resize.
    drawnResizes = terminal::terminalResizes();
    // A new size leaves text where the old one had it: clear it all.
    if (size.columns != drawnSize.columns || size.rows != drawnSize.rows) screen += "\x1b[2J";
    drawnSize = size;

    const std::vector<std::string> lines = render(status, components, size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // ESC[row;1H moves to the start of the row, and ESC[K clears the rest of it, so a shorter
        // line leaves none of the old characters behind.
        screen += "\x1b[" + std::to_string(i + 1) + ";1H" + lines[i] + "\x1b[K";
    }
    // ESC[J clears from below the last line to the end of the screen, removing the rows of an
    // earlier, longer drawing.
    if (static_cast<int>(lines.size()) < size.rows) screen += "\x1b[" + std::to_string(lines.size() + 1) + ";1H\x1b[J";
    std::fputs(screen.c_str(), out);
    std::fflush(out);
}

}  // namespace hostsim
