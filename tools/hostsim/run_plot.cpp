#include "hostsim/run_plot.h"

#include "calibration/frame_calibrator.h"
#include "cli/number_text.h"
#include "hostsim/component_setup.h"
#include "hostsim/pin_text.h"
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
constexpr double plotLeft = 90;
constexpr double plotWidth = 720;
constexpr double plotHeight = 200;
constexpr double runLineHeight = 24;
constexpr double titleHeight = 30;
constexpr double axisHeight = 34;
constexpr double textLine = 16;
constexpr double panelGap = 18;
constexpr std::size_t textsShown = 8;
constexpr int maxTicks = 12;
// Room above and below the values, of their span.
constexpr double valueMargin = 0.05;

// Values as far out as a plot's range can reach: the span of two stays finite.
double drawable(double value) {
    return std::max(-1e300, std::min(1e300, value));
}

// Okabe and Ito's colours, which people with any colour vision tell apart;
// the last four sensors are dashed besides.
const char* const sensorColours[8] = {"#000000", "#e69f00", "#56b4e9", "#009e73",
                                      "#0072b2", "#d55e00", "#cc79a7", "#999999"};
const char* const sensorDashes[8] = {"", "", "", "", "7 3", "7 3", "2 2", "2 2"};
const char* const errorShade = "#f8d0cc";
const char* const errorColour = "#b00020";

std::string number(double value, int decimals = 1) {
    return svg::number(value, decimals);
}

// A step for about five labelled ticks: 1, 2 or 5 times a power of ten.
double tickStep(double span) {
    const double raw = span / 5.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= raw) return factor * power;
    }
    return 10.0 * power;
}

int decimalsFor(double step) {
    return step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}

// What the sensor outputs of a component measure: raw readings, or
// calibrated values in the calibration file's unit.
std::string valueUnit(const Component& component) {
    const std::string raw = "raw reading x 100";
    if (!component.block().hasRecord()) return raw;
    const std::string path = fieldText(component.block().record().calibrationFile);
    if (path.empty()) return raw;
    TavoKra::FrameCalibrator calibration;
    try {
        calibration.load(path);
    } catch (const std::exception&) {
        return "calibrated, unit unknown";
    }
    return calibration.unit().empty() ? "calibrated, no unit" : calibration.unit();
}

}  // namespace

void RunPlot::update(const RunStatus& status, const std::vector<Component>& components) {
    record(status, components, false);
}

void RunPlot::finish(const RunStatus& status, const std::vector<Component>& components) {
    if (status.steps > 0 && status.steps != lastRecordedStep) record(status, components, true);
    endSeconds = std::max(endSeconds, status.seconds);
    for (Track& track : tracks) {
        if (track.periodOpen) track.errorPeriods.back().to = endSeconds;
    }
}

void RunPlot::record(const RunStatus& status, const std::vector<Component>& components, bool last) {
    tracks.resize(components.size());
    lastRecordedStep = status.steps;
    endSeconds = status.seconds;
    steps = status.steps;
    rate = status.rate;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        Track& track = tracks[i];

        if (last || track.seen++ % track.stride == 0) {
            Sample sample{status.seconds, {}};
            for (int j = 0; j < pins::sensorOutputs; ++j) sample.values[static_cast<std::size_t>(j)] = c.sensor(j);
            track.samples.push_back(sample);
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
            track.periodOpen = track.errorPeriods.size() < maxErrors;
            if (track.periodOpen) track.errorPeriods.push_back({status.seconds, status.seconds});
        }
        if (track.periodOpen) {
            track.errorPeriods.back().to = status.seconds;
            track.periodOpen = set;
        }
        track.errorSet = set;

        if (!c.errorText().empty() && c.errorText() != track.lastText) {
            if (track.errorTexts.size() < maxErrors) {
                track.errorTexts.push_back({status.seconds, c.errorText()});
            } else {
                ++track.textsDropped;
            }
        }
        track.lastText = c.errorText();
    }
}

std::string RunPlot::svg(const std::vector<Component>& components) const {
    std::vector<double> panelHeights;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::size_t texts = i < tracks.size() ? std::min(tracks[i].errorTexts.size(), textsShown + 1) : 0;
        panelHeights.push_back(titleHeight + plotHeight + axisHeight + textLine * static_cast<double>(texts) +
                               panelGap);
    }
    double height = 10 + runLineHeight;
    for (double h : panelHeights) height += h;

    // Each step stands for one period: 200 steps at 20 steps/s are a run of
    // 10 s, though the last one came at 9.95 s. The time axis ends at a tick.
    const double runSeconds = std::max(endSeconds, rate > 0.0 ? static_cast<double>(steps) / rate : 0.0);
    const double seconds = std::max(runSeconds, 1e-3);
    const double timeStep = tickStep(seconds);
    const double timeEnd = std::ceil(seconds / timeStep - 1e-6) * timeStep;
    const int timeDecimals = decimalsFor(timeStep);

    // Texts from modules and users may be in any encoding.
    svg::Writer out(pictureWidth, height, svg::TextBytes::printableAscii, {{"font-size", "12"}});
    out.element("rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "white"}});

    std::string run = "kra64-host: " + number(runSeconds, 2) + " s, " + std::to_string(steps) + " steps at " +
                      cli::significantText(rate, 6) + " steps/s";
    bool sameInputs = !components.empty();
    for (const Component& c : components) {
        sameInputs = sameInputs && !c.inputValues().empty() && !components[0].inputValues().empty() &&
                     pinNumber(c.inputValues()[0], 0) == pinNumber(components[0].inputValues()[0], 0);
    }
    if (sameInputs && !components[0].inputNames().empty()) {
        run += ", " + components[0].inputNames()[0] + " " + pinNumber(components[0].inputValues()[0], 0);
    }
    out.text(plotLeft, 10 + 16, run, {{"class", "run"}, {"font-size", "14"}});

    double top = 10 + runLineHeight;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        static const Track none;
        const Track& track = i < tracks.size() ? tracks[i] : none;
        const double plotTop = top + titleHeight;
        const double plotBottom = plotTop + plotHeight;

        // The value axis spans the values drawn, with a margin.
        double low = std::numeric_limits<double>::infinity();
        double high = -std::numeric_limits<double>::infinity();
        for (const Sample& sample : track.samples) {
            for (double value : sample.values) {
                if (!std::isfinite(value)) continue;
                low = std::min(low, drawable(value));
                high = std::max(high, drawable(value));
            }
        }
        if (!(low <= high)) low = high = 0.0;
        if (high - low < 1e-9 * std::max(1.0, std::fabs(low))) {
            const double around = std::max(1.0, std::fabs(low) * 0.1);
            low -= around;
            high += around;
        } else {
            const double margin = (high - low) * valueMargin;
            low -= margin;
            high += margin;
        }
        const double step = tickStep(high - low);
        auto x = [&](double t) { return plotLeft + plotWidth * std::min(1.0, std::max(0.0, t / timeEnd)); };
        // Larger values higher up: SVG's y grows downwards.
        auto y = [&](double v) { return plotBottom - plotHeight * (v - low) / (high - low); };

        out.open("g", {{"id", "component-" + std::to_string(i)}});
        std::string title = "[" + std::to_string(i) + "] " + describeConfiguration(c.block());
        if (!sameInputs && !c.inputNames().empty()) {
            title += "   " + c.inputNames()[0] + " " + pinNumber(c.inputValues()[0], 0);
        }
        out.text(plotLeft, top + 18, title, {{"font-size", "14"}, {"font-weight", "bold"}});

        for (const ErrorPeriod& period : track.errorPeriods) {
            // A period of one step still shows.
            const double width = std::max(2.0, x(period.to) - x(period.from));
            out.element("rect", {{"class", "error-period"},
                                 {"x", number(x(period.from))},
                                 {"y", number(plotTop)},
                                 {"width", number(width)},
                                 {"height", number(plotHeight)},
                                 {"fill", errorShade}});
        }
        out.element("rect", {{"x", number(plotLeft)},
                             {"y", number(plotTop)},
                             {"width", number(plotWidth)},
                             {"height", number(plotHeight)},
                             {"fill", "none"},
                             {"stroke", "#888"}});

        const int valueDecimals = decimalsFor(step);
        // Counted, not stepped: near 1e17 a step of 0.2 adds nothing.
        const double firstTick = std::ceil(low / step);
        for (int tick = 0; tick <= maxTicks; ++tick) {
            const double v = (firstTick + tick) * step;
            if (v > high) break;
            out.element("line", {{"class", "y-grid"},
                                 {"x1", number(plotLeft)},
                                 {"x2", number(plotLeft + plotWidth)},
                                 {"y1", number(y(v))},
                                 {"y2", number(y(v))},
                                 {"stroke", "#ddd"}});
            out.text(plotLeft - 6, y(v) + 4, number(v, valueDecimals), {{"class", "y-tick"}, {"text-anchor", "end"}});
        }
        const double axisMiddle = plotTop + plotHeight / 2;
        out.text(plotLeft - 62, axisMiddle, "output (" + valueUnit(c) + ")",
                 {{"class", "y-unit"},
                  {"text-anchor", "middle"},
                  {"transform", "rotate(-90 " + number(plotLeft - 62) + " " + number(axisMiddle) + ")"}});
        for (int tick = 0; tick <= maxTicks; ++tick) {
            const double t = tick * timeStep;
            if (t > timeEnd + timeStep / 1000) break;
            out.text(x(t), plotBottom + 15, number(t, timeDecimals), {{"class", "x-tick"}, {"text-anchor", "middle"}});
        }
        out.text(plotLeft + plotWidth / 2, plotBottom + 30, "time (s)", {{"text-anchor", "middle"}});

        for (int j = 0; j < pins::sensorOutputs; ++j) {
            const std::size_t index = static_cast<std::size_t>(j);
            svg::Attributes line{{"class", "sensor-" + std::to_string(j)},
                                 {"fill", "none"},
                                 {"stroke", sensorColours[index]},
                                 {"stroke-width", "1.5"}};
            if (*sensorDashes[index] != '\0') line.emplace_back("stroke-dasharray", sensorDashes[index]);
            std::string points;
            auto flush = [&]() {
                if (points.empty()) return;
                svg::Attributes attributes = line;
                attributes.emplace_back("points", points);
                out.element("polyline", attributes);
                points.clear();
            };
            for (const Sample& sample : track.samples) {
                const double value = sample.values[index];
                if (!std::isfinite(value)) {
                    flush();
                    continue;
                }
                points += (points.empty() ? "" : " ") + number(x(sample.seconds)) + "," + number(y(drawable(value)));
            }
            flush();
            const std::vector<std::string>& names = c.outputNames();
            const std::string name = index < names.size() ? names[index] : "Sensor " + std::to_string(j);
            const double legendY = plotTop + 14 + 18 * j;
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
            const double legendY = plotTop + 14 + 18 * 8;
            out.element("rect", {{"x", number(plotLeft + plotWidth + 12)},
                                 {"y", number(legendY - 10)},
                                 {"width", "28"},
                                 {"height", "12"},
                                 {"fill", errorShade}});
            out.text(plotLeft + plotWidth + 46, legendY, "HasError set");
        }

        double textY = plotBottom + axisHeight + 12;
        for (std::size_t k = 0; k < track.errorTexts.size() && k < textsShown; ++k) {
            const ErrorText& error = track.errorTexts[k];
            out.text(plotLeft, textY, number(error.seconds, 2) + " s: " + quotedText(error.text),
                     {{"class", "error-text"}, {"fill", errorColour}});
            textY += textLine;
        }
        const std::size_t more =
            track.errorTexts.size() + track.textsDropped - std::min(track.errorTexts.size(), textsShown);
        if (more > 0) {
            out.text(plotLeft, textY, std::to_string(more) + " more error texts", {{"fill", errorColour}});
        }
        out.close();
        top += panelHeights[i];
    }
    return out.finish();
}

void RunPlot::write(const std::string& path, const std::vector<Component>& components) const {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error("cannot write " + path);
    file << svg(components);
    file.flush();
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace hostsim
