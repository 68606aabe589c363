/*
 * Records each component's sensor samples, HasError periods and error texts during a run, then
 * draws them as one SVG picture with a panel per component. update and finish feed record; finish
 * also stores the final step and closes any open error period at the end time. Tracks match
 * components by index. When a track reaches maxSamples, half of its samples are dropped and its
 * stride doubles, so memory stays bounded while the samples still span the whole run. svg lays out
 * the panels from what was recorded, and write saves the picture to a file.
 */
#include "hostsim/run_plot.h"

#include "hostsim/component_setup.h"
#include "hostsim/pin_text.h"
#include "svg/svg_text.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace hostsim {

namespace {

// Picture geometry, in SVG user units (pixels).
constexpr double pictureWidth = 960;
constexpr double plotLeft = 70;
constexpr double plotWidth = 740;
constexpr double plotHeight = 200;
constexpr double titleHeight = 30;
constexpr double axisHeight = 34;
constexpr double textLine = 16;
constexpr double panelGap = 18;
constexpr std::size_t textsShown = 8;
constexpr int maxTicks = 12;

// Values as far out as a plot's range can reach: the span of two stays finite.
double drawable(double value) {
    return std::max(-1e300, std::min(1e300, value));
}

// One colour per sensor pin, indexed by the pin number in both the polylines and the legend.
const char* const sensorColours[8] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                                      "#9467bd", "#8c564b", "#e377c2", "#17becf"};

std::string number(double value, int decimals = 1) {
    return svg::number(value, decimals);
}

// Texts from modules and users may be in any encoding.
std::string xmlText(const std::string& text) {
    return svg::escaped(text, svg::TextBytes::printableAscii);
}

// A step for about five labelled ticks: 1, 2 or 5 times a power of ten.
double tickStep(double span) {
    // Example: span 12 gives raw 2.4 and power 1; factors 1 and 2 are too small, so 5 is chosen. A
    // span of 37 gives raw 7.4, no factor reaches it, and the step is 10.
    const double raw = span / 5.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= raw) return factor * power;
    }
    return 10.0 * power;
}

int decimalsFor(double step) {
    // Enough decimals to show a step: 0.2 gives ceil(0.699) = 1 and 0.05 gives ceil(1.30) = 2.
    return step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
}

}  // namespace

void RunPlot::update(const RunStatus& status, const std::vector<Component>& components) {
    record(status, components, false);
}

void RunPlot::finish(const RunStatus& status, const std::vector<Component>& components) {
    // The final state is added only if a step ran and that step was not already recorded; last
    // bypasses the stride so the end of the run always appears.
    if (status.steps > 0 && status.steps != lastRecordedStep) record(status, components, true);
    endSeconds = std::max(endSeconds, status.seconds);
    for (Track& track : tracks) {
        if (track.periodOpen) track.errorPeriods.back().to = endSeconds;
    }
}

void RunPlot::record(const RunStatus& status, const std::vector<Component>& components, bool last) {
    // Tracks grow with the component list; a track's index is its component's index.
    tracks.resize(components.size());
    lastRecordedStep = status.steps;
    endSeconds = status.seconds;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        Track& track = tracks[i];

        // Keeps every stride-th step, counted by seen; when last is true the short-circuit skips
        // the increment.
        if (last || track.seen++ % track.stride == 0) {
            Sample sample{status.seconds, {}};
            for (int j = 0; j < pins::sensorOutputs; ++j) sample.values[static_cast<std::size_t>(j)] = c.sensor(j);
            track.samples.push_back(sample);
            // At the limit, samples 0, 2, 4 and so on are kept, about halving the track, and the
            // doubled stride keeps new samples at the thinned spacing.
            if (track.samples.size() >= maxSamples) {
                std::vector<Sample> thinned;
                for (std::size_t k = 0; k < track.samples.size(); k += 2) thinned.push_back(track.samples[k]);
                track.samples.swap(thinned);
                track.stride *= 2;
            }
        }

        // Every step counts here, thinned or not.
        const bool set = c.hasError() != 0.0;
        // A rise of HasError opens a period only while fewer than maxErrors are stored; later
        // rises leave periodOpen false and are not drawn.
        if (set && !track.errorSet) {
            track.periodOpen = track.errorPeriods.size() < maxErrors;
            if (track.periodOpen) track.errorPeriods.push_back({status.seconds, status.seconds});
        }
        // An open period stretches to this step; the first step with HasError clear ends it there
        // and closes it.
        if (track.periodOpen) {
            track.errorPeriods.back().to = status.seconds;
            track.periodOpen = set;
        }
        track.errorSet = set;

        // A text is stored once when it appears or changes, not for every step it is held; past
        // maxErrors it is only counted.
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
        // Room for up to textsShown texts plus one line for the "more" count.
        const std::size_t texts = i < tracks.size() ? std::min(tracks[i].errorTexts.size(), textsShown + 1) : 0;
        panelHeights.push_back(titleHeight + plotHeight + axisHeight + textLine * static_cast<double>(texts) +
                               panelGap);
    }
    double height = 10;
    for (double h : panelHeights) height += h;

    // A floor of a millisecond keeps t / seconds finite when the run took no time.
    const double seconds = std::max(endSeconds, 1e-3);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(pictureWidth, 0) + "\" height=\"" +
           number(height, 0) + "\" viewBox=\"0 0 " + number(pictureWidth, 0) + " " + number(height, 0) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";

    double top = 10;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        // A component without a track yet gets an empty panel.
        static const Track none;
        const Track& track = i < tracks.size() ? tracks[i] : none;
        const double plotTop = top + titleHeight;
        const double plotBottom = plotTop + plotHeight;

        // The range starts at zero, so zero is always on the value axis; non-finite values are
        // left out.
        double low = 0.0;
        double high = 0.0;
        for (const Sample& sample : track.samples) {
            for (double value : sample.values) {
                if (!std::isfinite(value)) continue;
                low = std::min(low, drawable(value));
                high = std::max(high, drawable(value));
            }
        }
        // Flat or empty data gets a span of 1: all zeros give 0 to 1.
        if (high - low < 1e-9) high = low + 1.0;
        const double step = tickStep(high - low);
        // Rounds outward to whole steps: low -3.2 and high 17 give a span of 20.2, a step of 5,
        // and an axis from -5 to 20.
        low = std::floor(low / step) * step;
        high = std::ceil(high / step) * step;
        // Times beyond the run are clamped to the plot's edges.
        auto x = [&](double t) { return plotLeft + plotWidth * std::min(1.0, std::max(0.0, t / seconds)); };
        auto y = [&](double v) { return plotBottom - plotHeight * (v - low) / (high - low); };

        out += "<g id=\"component-" + std::to_string(i) + "\">\n";
        out += "<text x=\"" + number(plotLeft, 0) + "\" y=\"" + number(top + 18, 0) +
               "\" font-size=\"14\" font-weight=\"bold\">" +
               xmlText("[" + std::to_string(i) + "] " + describeConfiguration(c.block())) + "</text>\n";

        for (const ErrorPeriod& period : track.errorPeriods) {
            // A period of one step still shows.
            const double width = std::max(2.0, x(period.to) - x(period.from));
            out += "<rect class=\"error-period\" x=\"" + number(x(period.from)) + "\" y=\"" + number(plotTop) +
                   "\" width=\"" + number(width) + "\" height=\"" + number(plotHeight) + "\" fill=\"#f8d0cc\"/>\n";
        }
        out += "<rect x=\"" + number(plotLeft) + "\" y=\"" + number(plotTop) + "\" width=\"" + number(plotWidth) +
               "\" height=\"" + number(plotHeight) + "\" fill=\"none\" stroke=\"#888\"/>\n";

        const int valueDecimals = decimalsFor(step);
        // Counted, not stepped: near 1e17 a step of 0.2 adds nothing.
        for (int tick = 0; tick <= maxTicks; ++tick) {
            const double v = low + tick * step;
            // Half a step of slack absorbs rounding in low + tick * step; -5 to 20 by 5 draws six
            // lines.
            if (v > high + step / 2) break;
            out += "<line x1=\"" + number(plotLeft) + "\" x2=\"" + number(plotLeft + plotWidth) + "\" y1=\"" +
                   number(y(v)) + "\" y2=\"" + number(y(v)) + "\" stroke=\"#ddd\"/>\n";
            out += "<text x=\"" + number(plotLeft - 6) + "\" y=\"" + number(y(v) + 4) + "\" text-anchor=\"end\">" +
                   number(v, valueDecimals) + "</text>\n";
        }
        // Time ticks start at zero; a 10 s run gives a step of 2 and labels 0, 2 and so on up to
        // 10, the 1/1000 slack letting the end label survive rounding.
        const double timeStep = tickStep(seconds);
        const int timeDecimals = decimalsFor(timeStep);
        for (int tick = 0; tick <= maxTicks; ++tick) {
            const double t = tick * timeStep;
            if (t > seconds + timeStep / 1000) break;
            out += "<text x=\"" + number(x(t)) + "\" y=\"" + number(plotBottom + 15) + "\" text-anchor=\"middle\">" +
                   number(t, timeDecimals) + "</text>\n";
        }
        out += "<text x=\"" + number(plotLeft + plotWidth / 2) + "\" y=\"" + number(plotBottom + 30) +
               "\" text-anchor=\"middle\">time (s)</text>\n";

        // Each sensor's line breaks at non-finite samples, leaving a gap rather than a line
        // through them.
        for (int j = 0; j < pins::sensorOutputs; ++j) {
            const std::size_t index = static_cast<std::size_t>(j);
            std::string points;
            auto flush = [&]() {
                if (points.empty()) return;
                out += "<polyline class=\"sensor-" + std::to_string(j) + "\" fill=\"none\" stroke=\"" +
                       sensorColours[index] + "\" stroke-width=\"1.5\" points=\"" + points + "\"/>\n";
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
            // Pins beyond the module's output names get a numbered label.
            const std::string name = index < names.size() ? names[index] : "Sensor " + std::to_string(j);
            const double legendY = plotTop + 14 + 18 * j;
            out += "<line x1=\"" + number(plotLeft + plotWidth + 12) + "\" x2=\"" + number(plotLeft + plotWidth + 32) +
                   "\" y1=\"" + number(legendY - 4) + "\" y2=\"" + number(legendY - 4) + "\" stroke=\"" +
                   sensorColours[index] + "\" stroke-width=\"3\"/>\n";
            out += "<text x=\"" + number(plotLeft + plotWidth + 38) + "\" y=\"" + number(legendY) + "\">" +
                   xmlText(name) + "</text>\n";
        }
        if (!track.errorPeriods.empty()) {
            // The HasError legend sits below eight sensor legend rows, at 18 units each.
            const double legendY = plotTop + 14 + 18 * 8;
            out += "<rect x=\"" + number(plotLeft + plotWidth + 12) + "\" y=\"" + number(legendY - 10) +
                   "\" width=\"20\" height=\"12\" fill=\"#f8d0cc\"/>\n";
            out += "<text x=\"" + number(plotLeft + plotWidth + 38) + "\" y=\"" + number(legendY) +
                   "\">HasError set</text>\n";
        }

        double textY = plotBottom + axisHeight + 12;
        for (std::size_t k = 0; k < track.errorTexts.size() && k < textsShown; ++k) {
            const ErrorText& error = track.errorTexts[k];
            out += "<text class=\"error-text\" x=\"" + number(plotLeft) + "\" y=\"" + number(textY) +
                   "\" fill=\"#b00020\">" + xmlText(number(error.seconds, 2) + " s: " + quotedText(error.text)) +
                   "</text>\n";
            textY += textLine;
        }
        // Texts stored beyond those shown plus those dropped: 12 stored, 3 dropped and 8 shown
        // give 7.
        const std::size_t more =
            track.errorTexts.size() + track.textsDropped - std::min(track.errorTexts.size(), textsShown);
        if (more > 0) {
            out += "<text x=\"" + number(plotLeft) + "\" y=\"" + number(textY) + "\" fill=\"#b00020\">" +
                   std::to_string(more) + " more error texts</text>\n";
        }
        out += "</g>\n";
        // Advances by the height reserved in the first pass, so the panels fill exactly the
        // picture's declared height.
        top += panelHeights[i];
    }
    out += "</svg>\n";
    return out;
}

void RunPlot::write(const std::string& path, const std::vector<Component>& components) const {
    // Binary mode writes the newlines unchanged.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error("cannot write " + path);
    file << svg(components);
    file.flush();
    // Write failures that show up only when the stream is flushed are caught here.
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace hostsim
