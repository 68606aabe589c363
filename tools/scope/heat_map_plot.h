// The picture of a run: heat maps of each sensor's mean and peak reading,
// with the pins' diagonal marked and a colour scale in the readings' unit,
// as an SVG document.
#ifndef KRA64_SCOPE_HEAT_MAP_PLOT_H
#define KRA64_SCOPE_HEAT_MAP_PLOT_H

#include "device/sensor_layout.h"
#include "scope/sensor_statistics.h"

#include <array>
#include <cstdint>
#include <string>

namespace scope {

struct PlotCaption {
    std::string source;
    uint64_t frames = 0;
    double seconds = 0.0;
    // With a calibration file: its unit, and the sensors without a curve,
    // drawn grey with the reading without calibration.
    bool calibrated = false;
    std::string unit;
    std::array<bool, TavoKra::sensorCount> noCurve{};
};

std::string heatMapSvg(const std::array<SensorSummary, TavoKra::sensorCount>& sensors, const PlotCaption& caption);

// Writes the document; throws std::runtime_error naming the file and cause.
void writeHeatMapPlot(const std::string& path, const std::array<SensorSummary, TavoKra::sensorCount>& sensors,
                      const PlotCaption& caption);

}  // namespace scope

#endif
