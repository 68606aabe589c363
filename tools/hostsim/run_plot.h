// A picture of a run, written as SVG when it ends: a line that says what
// ran, then per component one panel with its eight sensor outputs over time
// (the value axis fitted to them and named with their unit), the periods in
// which "HasError" was set shaded, and the error texts it showed listed below.
#ifndef KRA64_HOSTSIM_RUN_PLOT_H
#define KRA64_HOSTSIM_RUN_PLOT_H

#include "hostsim/pin_view.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace svg {
class AxisScale;
class Writer;
}  // namespace svg

namespace hostsim {

class RunPlot : public PinView {
public:
    // Samples kept per component: a long run keeps every second one each
    // time this many have been gathered.
    static constexpr std::size_t maxSamples = 4000;
    // Error periods and texts kept per component.
    static constexpr std::size_t maxErrors = 200;

    void update(const RunStatus& status, const std::vector<Component>& components) override;
    void finish(const RunStatus& status, const std::vector<Component>& components) override;

    std::string svg(const std::vector<Component>& components) const;
    // Throws std::runtime_error when the file cannot be written.
    void write(const std::string& path, const std::vector<Component>& components) const;

private:
    struct Sample {
        double seconds;
        std::array<double, 8> values;
    };
    struct ErrorPeriod {
        double from;
        double to;  // the end of the run while still set
    };
    struct ErrorText {
        double seconds;
        std::string text;
    };
    struct Track {
        std::vector<Sample> samples;
        std::size_t stride = 1;
        uint64_t seen = 0;
        std::vector<ErrorPeriod> errorPeriods;
        bool errorSet = false;
        bool periodOpen = false;
        std::vector<ErrorText> errorTexts;
        std::size_t textsDropped = 0;
        std::string lastText;
    };

    struct Panel;

    void record(const RunStatus& status, const std::vector<Component>& components, bool last);
    // The run's length: the last step's time, or the steps at the rate if
    // that is longer.
    double runSeconds() const;
    static svg::AxisScale valueAxisOf(const Track& track);
    void writeRunLine(svg::Writer& out, const std::vector<Component>& components, bool sameInputs) const;
    static void writeTitle(svg::Writer& out, const Panel& panel, std::size_t index, const Component& c,
                           bool sameInputs);
    static void writeErrorPeriods(svg::Writer& out, const Panel& panel, const Track& track);
    static void writeAxes(svg::Writer& out, const Panel& panel, const Component& c);
    static void writeSensorLines(svg::Writer& out, const Panel& panel, const Track& track, const Component& c);
    static void writeErrorTexts(svg::Writer& out, const Panel& panel, const Track& track);

    std::vector<Track> tracks;
    double endSeconds = 0.0;
    uint64_t lastRecordedStep = 0;
    uint64_t steps = 0;
    double rate = 0.0;
};

}  // namespace hostsim

#endif
