#include "scope/heat_map_plot.h"

#include "scope/colour_ramp.h"
#include "scope/scope_view.h"
#include "svg/svg_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace scope {

namespace {

constexpr int cell = 40;
constexpr int mapTop = 70;
constexpr int mapLefts[2] = {50, 440};
constexpr int scaleLeft = 60;
constexpr int scaleTop = mapTop + 8 * cell + 40;
constexpr int scaleWidth = 680;
constexpr int width = 800;
constexpr int height = scaleTop + 60;

std::string hex(const Rgb& colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

std::string text(double x, double y, const std::string& content, const std::string& attributes = "") {
    return "<text x=\"" + svg::number(x, 1) + "\" y=\"" + svg::number(y, 1) + "\"" + attributes + ">" +
           svg::escaped(content, svg::TextBytes::printableAscii) + "</text>\n";
}

// A reading with one decimal, or none from 100 on; never "-0.0".
std::string reading(double value) {
    std::string shown = svg::number(value, value < 100 && value > -10 ? 1 : 0);
    if (shown.find_first_not_of("-0.") == std::string::npos && shown[0] == '-') shown.erase(0, 1);
    return shown;
}

// Light text on dark cells, dark text on light ones.
const char* ink(const Rgb& colour) {
    const int luminance = (299 * colour.red + 587 * colour.green + 114 * colour.blue) / 1000;
    return luminance < 128 ? "#ffffff" : "#000000";
}

std::string map(const std::array<SensorSummary, TavoKra::sensorCount>& sensors, bool peak, int left, double scale) {
    std::string out =
        text(left + 4 * cell, mapTop - 28, peak ? "peak" : "mean", " text-anchor=\"middle\" font-size=\"16\"");
    for (int k = 0; k < TavoKra::matrixSize; ++k) {
        out += text(left + k * cell + cell / 2.0, mapTop - 6, "c" + std::to_string(k), " text-anchor=\"middle\"");
        out += text(left - 8, mapTop + k * cell + cell / 2.0 + 4, "r" + std::to_string(k), " text-anchor=\"end\"");
    }
    for (int row = 0; row < TavoKra::matrixSize; ++row) {
        for (int column = 0; column < TavoKra::matrixSize; ++column) {
            const SensorSummary& sensor = sensors[static_cast<std::size_t>(row * TavoKra::matrixSize + column)];
            const double value = peak ? sensor.maximum : sensor.mean;
            const Rgb colour = rampColour(value / scale);
            const int x = left + column * cell;
            const int y = mapTop + row * cell;
            out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
                   std::to_string(cell) + "\" height=\"" + std::to_string(cell) + "\" fill=\"" + hex(colour) + "\"/>\n";
            out += text(x + cell / 2.0, y + cell / 2.0 + 4, reading(value),
                        std::string(" text-anchor=\"middle\" font-size=\"11\" fill=\"") + ink(colour) + "\"");
            if (!sensor.flag.empty()) {
                out += text(x + cell / 2.0, y + cell - 3, sensor.flag,
                            std::string(" text-anchor=\"middle\" font-size=\"8\" fill=\"") + ink(colour) + "\"");
            }
        }
    }
    // The sensors the pins show.
    for (int j = 0; j < TavoKra::matrixSize; ++j) {
        out += "<rect x=\"" + std::to_string(left + j * cell + 1) + "\" y=\"" + std::to_string(mapTop + j * cell + 1) +
               "\" width=\"" + std::to_string(cell - 2) + "\" height=\"" + std::to_string(cell - 2) +
               "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"2\"/>\n";
    }
    return out;
}

}  // namespace

std::string heatMapSvg(const std::array<SensorSummary, TavoKra::sensorCount>& sensors, const PlotCaption& caption) {
    double highest = 0.0;
    for (const SensorSummary& sensor : sensors) highest = std::max(highest, sensor.maximum);
    const double scale = scaleAtLeast(highest);

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    out += text(width / 2.0, 24,
                "kra64-scope " + caption.source + ": " + std::to_string(caption.frames) + " frames, " +
                    svg::number(caption.seconds, 1) + " s; readings as the pins show them, framed: the pins' diagonal",
                " text-anchor=\"middle\" font-size=\"14\"");
    out += map(sensors, false, mapLefts[0], scale);
    out += map(sensors, true, mapLefts[1], scale);

    out += "<defs><linearGradient id=\"ramp\">\n";
    for (int i = 0; i <= 10; ++i) {
        out += "<stop offset=\"" + svg::number(i / 10.0, 2) + "\" stop-color=\"" + hex(rampColour(i / 10.0)) + "\"/>\n";
    }
    out += "</linearGradient></defs>\n";
    out += "<rect x=\"" + std::to_string(scaleLeft) + "\" y=\"" + std::to_string(scaleTop) + "\" width=\"" +
           std::to_string(scaleWidth) + "\" height=\"16\" fill=\"url(#ramp)\" stroke=\"#000000\"/>\n";
    for (int i = 0; i <= 5; ++i) {
        const double x = scaleLeft + scaleWidth * i / 5.0;
        out += "<line x1=\"" + svg::number(x, 1) + "\" y1=\"" + std::to_string(scaleTop + 16) + "\" x2=\"" +
               svg::number(x, 1) + "\" y2=\"" + std::to_string(scaleTop + 22) + "\" stroke=\"#000000\"/>\n";
        out += text(x, scaleTop + 36, svg::number(scale * i / 5.0, scale >= 10 ? 0 : 1), " text-anchor=\"middle\"");
    }
    out += "</svg>\n";
    return out;
}

void writeHeatMapPlot(const std::string& path, const std::array<SensorSummary, TavoKra::sensorCount>& sensors,
                      const PlotCaption& caption) {
    const std::string document = heatMapSvg(sensors, caption);
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool written = file != nullptr && std::fwrite(document.data(), 1, document.size(), file) == document.size();
    if (file != nullptr && std::fclose(file) != 0) written = false;
    if (!written) {
        throw std::runtime_error("cannot write " + path + ": " + (errno != 0 ? std::strerror(errno) : "write error"));
    }
}

}  // namespace scope
