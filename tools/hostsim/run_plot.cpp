/*
 * Records the components' sensor outputs, HasError flags and error texts during a run and draws
 * them as an SVG picture: one panel per component, under a line about the run. update and finish
 * feed record, which keeps for each component a Track of thinned samples, error periods and
 * changed error texts. svg lays out the panels, whose heights depend on the texts listed, and
 * builds a time axis shared by all panels and a value axis for each track. It then calls the write
 * helpers in drawing order, so later elements lie on top. write saves the picture to a file.
 */
#include "hostsim/run_plot.h"

#include "calibration/xml_parser.h"
#include "cli/number_text.h"
#include "hostsim/component_setup.h"
#include "hostsim/pin_text.h"
#include "svg/axis_scale.h"
#include "svg/svg_writer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace hostsim {

namespace {

// Picture geometry, in SVG user units (pixels).
constexpr double pictureWidth = 960;
// Left of plotLeft are the value tick labels and the rotated unit; right of plotLeft + plotWidth
// is the legend, within pictureWidth.
constexpr double plotLeft = 90;
constexpr double plotWidth = 720;
constexpr double plotHeight = 200;
constexpr double runLineHeight = 24;
constexpr double titleHeight = 30;
constexpr double axisHeight = 34;
constexpr double textLine = 16;
constexpr double panelGap = 18;
// A panel's height makes room for one text line more than the texts listed, for the note that
// counts the rest.
constexpr std::size_t textsShown = 8;
// Labelled ticks an axis has about.
constexpr int ticksWanted = 5;
// Room above and below the values, of their span.
constexpr double valueMargin = 0.05;

// Values as far out as a plot's range can reach: the span of two stays finite.
double drawable(double value) {
    // Clamping to ±1e300 makes the widest span 2e300, below the largest double (about 1.8e308), so
    // spans and margins stay finite.
    return std::max(-1e300, std::min(1e300, value));
}

// Okabe and Ito's colours, which people with any colour vision tell apart;
// the last four sensors are dashed besides.
const char* const sensorColours[8] = {"#000000", "#e69f00", "#56b4e9", "#009e73",
                                      "#0072b2", "#d55e00", "#cc79a7", "#999999"};
// An empty entry means a solid line; a dash attribute is added only for non-empty entries.
const char* const sensorDashes[8] = {"", "", "", "", "7 3", "7 3", "2 2", "2 2"};
const char* const errorShade = "#f8d0cc";
const char* const errorColour = "#b00020";

std::string number(double value, int decimals = 1) {
    return svg::number(value, decimals);
}

// What the sensor outputs of a component measure: raw readings, or
// calibrated values in the unit the calibration file's root names.
std::string valueUnit(const Component& component) {
    const std::string raw = "raw reading x 100";
    // Without a stored record or a calibration file name, the outputs are labelled as raw
    // readings.
    if (!component.block().hasRecord()) return raw;
    const std::string path = fieldText(component.block().record().calibrationFile);
    if (path.empty()) return raw;
    std::string unit;
    try {
        // A failure to load or parse the calibration file yields a label rather than stopping the
        // picture.
        const std::shared_ptr<TavoKra::xelement> root = TavoKra::load_xml_file(path);
        if (root->name() != "calibration" || !root->has_attribute("unit")) return "calibrated, unit unknown";
        unit = root->attribute("unit", "");
    } catch (const std::exception&) {
        return "calibrated, unit unknown";
    }
    return unit.empty() ? "calibrated, no unit" : unit;
}

// Whether every component has the same first input ("Average"): the run's
// line says it once then, else each panel's title.
bool sameFirstInput(const std::vector<Component>& components) {
    if (components.empty()) return false;
    for (const Component& c : components) {
        if (c.inputValues().empty() || components[0].inputValues().empty()) return false;
        // Values are compared after rounding to whole numbers, as they are printed, so 2.4 and 1.6
        // both count as 2.
        if (pinNumber(c.inputValues()[0], 0) != pinNumber(components[0].inputValues()[0], 0)) return false;
    }
    return true;
}

// The value axis spans the finite values drawn, with a margin, and ends at
// them: a tick further out would squeeze the lines.
svg::AxisScale valueAxis(double low, double high) {
    // With no finite values, low is +inf and high -inf; the test then fails and the axis is built
    // around zero.
    if (!(low <= high)) low = high = 0.0;
    // A flat line would give a zero span, so the axis is widened around it. Example: all values 50
    // give an axis from 45 to 55; all zero give -1 to 1.
    if (high - low < 1e-9 * std::max(1.0, std::fabs(low))) {
        const double around = std::max(1.0, std::fabs(low) * 0.1);
        return svg::AxisScale(low - around, high + around, ticksWanted, svg::AxisScale::Ends::atValues);
    }
    // Example: values from 0 to 100 get a margin of 5 and an axis from -5 to 105.
    const double margin = (high - low) * valueMargin;
    return svg::AxisScale(low - margin, high + margin, ticksWanted, svg::AxisScale::Ends::atValues);
}

}  // namespace

void RunPlot::update(const RunStatus& status, const std::vector<Component>& components) {
    record(status, components, false);
}

void RunPlot::finish(const RunStatus& status, const std::vector<Component>& components) {
    // The final state is added unless update already recorded that very step.
    if (status.steps > 0 && status.steps != lastRecordedStep) record(status, components, true);
    endSeconds = std::max(endSeconds, status.seconds);
    for (Track& track : tracks) {
        // An error still set when the run ends extends to endSeconds, which may be later than the
        // last step's time.
        if (track.periodOpen) track.errorPeriods.back().to = endSeconds;
    }
}

void RunPlot::record(const RunStatus& status, const std::vector<Component>& components, bool last) {
    // Tracks are indexed like the components and grow with their list.
    tracks.resize(components.size());
    lastRecordedStep = status.steps;
    endSeconds = status.seconds;
    steps = status.steps;
    rate = status.rate;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        Track& track = tracks[i];

        // A track keeps every stride-th step and always the last one; with stride 4 it keeps the
        // steps seen as 0, 4, 8 and so on.
        if (last || track.seen++ % track.stride == 0) {
            Sample sample{status.seconds, {}};
            for (int j = 0; j < pins::sensorOutputs; ++j) sample.values[static_cast<std::size_t>(j)] = c.sensor(j);
            track.samples.push_back(sample);
            // On reaching maxSamples, every other sample is dropped and the stride doubles, so
            // memory stays bounded and the kept samples stay evenly spaced in steps.
            if (track.samples.size() >= maxSamples) {
                std::vector<Sample> thinned;
                for (std::size_t k = 0; k < track.samples.size(); k += 2) thinned.push_back(track.samples[k]);
                track.samples.swap(thinned);
                track.stride *= 2;
            }
        }

        // Every step counts here, thinned or not.
        const bool set = c.hasError() != 0.0;
        if (set && !track.errorSet) {
            // A rising edge opens a new period only while fewer than maxErrors periods exist;
            // later periods go unrecorded.
            track.periodOpen = track.errorPeriods.size() < maxErrors;
            if (track.periodOpen) track.errorPeriods.push_back({status.seconds, status.seconds});
        }
        // The open period extends to this step and closes once the flag is clear, so it runs from
        // the step that set the flag to the step that cleared it.
        if (track.periodOpen) {
            track.errorPeriods.back().to = status.seconds;
            track.periodOpen = set;
        }
        track.errorSet = set;

        // A text is recorded when it changes to a non-empty value: a text repeated over steps
        // counts once, and the same text returning after an empty step counts again.
        if (!c.errorText().empty() && c.errorText() != track.lastText) {
            if (track.errorTexts.size() < maxErrors) {
                track.errorTexts.push_back({status.seconds, c.errorText()});
            } else {
                // Texts beyond maxErrors are only counted, for the note under the panel.
                ++track.textsDropped;
            }
        }
        track.lastText = c.errorText();
    }
}

// Where a component's panel lies on the picture and what its axes span.
struct RunPlot::Panel {
    double top;  // of its title
    double plotTop;
    double plotBottom;
    svg::AxisScale time;
    svg::AxisScale value;

    // Times outside the axis are clamped to the plot's edges.
    double x(double t) const { return plotLeft + plotWidth * std::min(1.0, std::max(0.0, time.fraction(t))); }
    // Larger values higher up: SVG's y grows downwards.
    double y(double v) const { return plotBottom - plotHeight * value.fraction(v); }
};

std::string RunPlot::svg(const std::vector<Component>& components) const {
    std::vector<double> panelHeights;
    // Ten units of top margin, then the run line.
    double height = 10 + runLineHeight;
    for (std::size_t i = 0; i < components.size(); ++i) {
        // A component with no track yet gets a panel without texts.
        const std::size_t texts = i < tracks.size() ? std::min(tracks[i].errorTexts.size(), textsShown + 1) : 0;
        panelHeights.push_back(titleHeight + plotHeight + axisHeight + textLine * static_cast<double>(texts) +
                               panelGap);
        height += panelHeights.back();
    }
    // Texts from modules and users may be in any encoding.
    svg::Writer out(pictureWidth, height, svg::TextBytes::printableAscii, {{"font-size", "12"}});
    out.element("rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "white"}});

    const bool sameInputs = sameFirstInput(components);
    writeRunLine(out, components, sameInputs);
    // Each step stands for one period: 200 steps at 20 steps/s are a run of
    // 10 s, though the last one came at 9.95 s. The time axis ends at a tick.
    const double seconds = std::max(runSeconds(), 1e-3);
    // The minimum of 1 ms keeps the time axis span non-zero when the run has no length.
    const svg::AxisScale time(0.0, seconds, ticksWanted);
    double top = 10 + runLineHeight;
    for (std::size_t i = 0; i < components.size(); ++i) {
        // An empty track stands in for components that have no recorded track.
        static const Track none;
        const Track& track = i < tracks.size() ? tracks[i] : none;
        const Panel panel{top, top + titleHeight, top + titleHeight + plotHeight, time, valueAxisOf(track)};
        out.open("g", {{"id", "component-" + std::to_string(i)}});
        writeTitle(out, panel, i, components[i], sameInputs);
        writeErrorPeriods(out, panel, track);
        writeAxes(out, panel, components[i]);
        writeSensorLines(out, panel, track, components[i]);
        writeErrorTexts(out, panel, track);
        out.close();
        top += panelHeights[i];
    }
    return out.finish();
}

double RunPlot::runSeconds() const {
    // With no rate set, only the time of the last recorded step counts.
    return std::max(endSeconds, rate > 0.0 ? static_cast<double>(steps) / rate : 0.0);
}

svg::AxisScale RunPlot::valueAxisOf(const Track& track) {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (const Sample& sample : track.samples) {
        for (double value : sample.values) {
            if (!std::isfinite(value)) continue;
            // Values are clamped as the lines are, so the axis covers exactly what is drawn.
            low = std::min(low, drawable(value));
            high = std::max(high, drawable(value));
        }
    }
    return valueAxis(low, high);
}

void RunPlot::writeRunLine(svg::Writer& out, const std::vector<Component>& components, bool sameInputs) const {
    std::string run = "kra64-host: " + number(runSeconds(), 2) + " s, " + std::to_string(steps) + " steps at " +
                      cli::significantText(rate, 6) + " steps/s";
    // sameInputs guarantees that every component has a first input value, so the first component's
    // value stands for all.
    if (sameInputs && !components[0].inputNames().empty()) {
        run += ", " + components[0].inputNames()[0] + " " + pinNumber(components[0].inputValues()[0], 0);
    }
    out.text(plotLeft, 10 + 16, run, {{"class", "run"}, {"font-size", "14"}});
}

void RunPlot::writeTitle(svg::Writer& out, const Panel& panel, std::size_t index, const Component& c, bool sameInputs) {
    std::string title = "[" + std::to_string(index) + "] " + describeConfiguration(c.block());
    if (!sameInputs && !c.inputNames().empty()) {
        title += "   " + c.inputNames()[0] + " " + pinNumber(c.inputValues()[0], 0);
    }
    out.text(plotLeft, panel.top + 18, title, {{"font-size", "14"}, {"font-weight", "bold"}});
}

// The periods in which "HasError" was set, shaded behind the frame.
void RunPlot::writeErrorPeriods(svg::Writer& out, const Panel& panel, const Track& track) {
    for (const ErrorPeriod& period : track.errorPeriods) {
        // A period of one step still shows.
        const double width = std::max(2.0, panel.x(period.to) - panel.x(period.from));
        // Shading is drawn before the frame, grid and lines, so it lies behind them.
        out.element("rect", {{"class", "error-period"},
                             {"x", number(panel.x(period.from))},
                             {"y", number(panel.plotTop)},
                             {"width", number(width)},
                             {"height", number(plotHeight)},
                             {"fill", errorShade}});
    }
    out.element("rect", {{"x", number(plotLeft)},
                         {"y", number(panel.plotTop)},
                         {"width", number(plotWidth)},
                         {"height", number(plotHeight)},
                         {"fill", "none"},
                         {"stroke", "#888"}});
}

// The value ticks with their grid lines and the unit, the time ticks.
void RunPlot::writeAxes(svg::Writer& out, const Panel& panel, const Component& c) {
    const int valueDecimals = panel.value.decimals();
    for (double v : panel.value.ticks()) {
        out.element("line", {{"class", "y-grid"},
                             {"x1", number(plotLeft)},
                             {"x2", number(plotLeft + plotWidth)},
                             {"y1", number(panel.y(v))},
                             {"y2", number(panel.y(v))},
                             {"stroke", "#ddd"}});
        // Labels sit 6 units left of the plot, 4 units below their grid line, to centre the
        // 12-unit text on it.
        out.text(plotLeft - 6, panel.y(v) + 4, number(v, valueDecimals), {{"class", "y-tick"}, {"text-anchor", "end"}});
    }
    const double axisMiddle = panel.plotTop + plotHeight / 2;
    // Rotating -90 degrees about the text's own anchor makes the unit read bottom to top along the
    // value axis.
    out.text(plotLeft - 62, axisMiddle, "output (" + valueUnit(c) + ")",
             {{"class", "y-unit"},
              {"text-anchor", "middle"},
              {"transform", "rotate(-90 " + number(plotLeft - 62) + " " + number(axisMiddle) + ")"}});
    const int timeDecimals = panel.time.decimals();
    for (double t : panel.time.ticks()) {
        out.text(panel.x(t), panel.plotBottom + 15, number(t, timeDecimals),
                 {{"class", "x-tick"}, {"text-anchor", "middle"}});
    }
    out.text(plotLeft + plotWidth / 2, panel.plotBottom + 30, "time (s)", {{"text-anchor", "middle"}});
}

// A line per sensor output, broken where a value is not finite, and the
// legend beside the plot.
void RunPlot::writeSensorLines(svg::Writer& out, const Panel& panel, const Track& track, const Component& c) {
    for (int j = 0; j < pins::sensorOutputs; ++j) {
        const std::size_t index = static_cast<std::size_t>(j);
        svg::Attributes line{{"class", "sensor-" + std::to_string(j)},
                             {"fill", "none"},
                             {"stroke", sensorColours[index]},
                             {"stroke-width", "1.5"}};
        // Sensors 4 to 7 also get a dash pattern, so they stay apart from the solid lines even
        // where the colours look alike.
        if (*sensorDashes[index] != '\0') line.emplace_back("stroke-dasharray", sensorDashes[index]);
        std::string points;
        // Emits the points collected so far as one polyline, so a gap in the data splits a
        // sensor's line into several.
        auto flush = [&]() {
            if (points.empty()) return;
            svg::Attributes attributes = line;
            attributes.emplace_back("points", points);
            out.element("polyline", attributes);
            points.clear();
        };
        for (const Sample& sample : track.samples) {
            const double value = sample.values[index];
            // NaN or an infinity ends the current stretch; the next finite value starts a new
            // polyline.
            if (!std::isfinite(value)) {
                flush();
                continue;
            }
            points +=
                (points.empty() ? "" : " ") + number(panel.x(sample.seconds)) + "," + number(panel.y(drawable(value)));
        }
        flush();
        const std::vector<std::string>& names = c.outputNames();
        // A fallback name is used when the module reports fewer output names than sensors.
        const std::string name = index < names.size() ? names[index] : "Sensor " + std::to_string(j);
        // Legend rows are 18 units apart, one per sensor, starting just below the plot's top.
        const double legendY = panel.plotTop + 14 + 18 * j;
        svg::Attributes key{{"x1", number(plotLeft + plotWidth + 12)},
                            {"x2", number(plotLeft + plotWidth + 40)},
                            {"y1", number(legendY - 4)},
                            {"y2", number(legendY - 4)},
                            {"stroke", sensorColours[index]},
                            {"stroke-width", "3"}};
        if (*sensorDashes[index] != '\0') key.emplace_back("stroke-dasharray", sensorDashes[index]);
        out.element("line", key);
        out.text(plotLeft + plotWidth + 46, legendY, name);
    }
    if (!track.errorPeriods.empty()) {
        // The HasError key takes the row after the eight sensor rows.
        const double legendY = panel.plotTop + 14 + 18 * 8;
        out.element("rect", {{"x", number(plotLeft + plotWidth + 12)},
                             {"y", number(legendY - 10)},
                             {"width", "28"},
                             {"height", "12"},
                             {"fill", errorShade}});
        out.text(plotLeft + plotWidth + 46, legendY, "HasError set");
    }
}

// The first error texts below the plot, then how many more there were.
void RunPlot::writeErrorTexts(svg::Writer& out, const Panel& panel, const Track& track) {
    double textY = panel.plotBottom + axisHeight + 12;
    for (std::size_t k = 0; k < track.errorTexts.size() && k < textsShown; ++k) {
        const ErrorText& error = track.errorTexts[k];
        out.text(plotLeft, textY, number(error.seconds, 2) + " s: " + quotedText(error.text),
                 {{"class", "error-text"}, {"fill", errorColour}});
        textY += textLine;
    }
    // Example: 12 texts recorded and 3 dropped, of which 8 are listed, give 12 + 3 - 8 = 7 more.
    const std::size_t more =
        track.errorTexts.size() + track.textsDropped - std::min(track.errorTexts.size(), textsShown);
    if (more > 0) out.text(plotLeft, textY, std::to_string(more) + " more error texts", {{"fill", errorColour}});
}

void RunPlot::write(const std::string& path, const std::vector<Component>& components) const {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error("cannot write " + path);
    file << svg(components);
    file.flush();
    // Checked after the flush, so a failed write is reported rather than leaving a truncated
    // picture unnoticed.
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace hostsim
