/*
 * Draws the SVG picture of a run: two maps, one of each sensor's mean and one of its peak, side by
 * side, with a gradient scale below. heatMapSvg picks one full scale from the highest peak among
 * sensors with a curve, so both maps and the bar share it. It then calls map twice and colourBar
 * once on a single svg::Writer, and writeHeatMapPlot saves the finished document to a file.
 */
#include "scope/heat_map_plot.h"

#include "scope/colour_ramp.h"
#include "scope/scope_view.h"
#include "svg/svg_text.h"
#include "svg/svg_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace scope {

namespace {

constexpr int cell = 40;
constexpr int mapTop = 110;
// Each map is matrixSize cells wide, 320 for eight columns, so the right map ends at 760, inside
// the 800 width.
constexpr int mapLefts[2] = {50, 440};
constexpr int scaleLeft = 60;
// The bar sits 40 below the last map row: with eight rows that is 110 + 320 + 40 = 470, making the
// picture 550 tall.
constexpr int scaleTop = mapTop + TavoKra::matrixSize * cell + 40;
constexpr int scaleWidth = 680;
constexpr int width = 800;
constexpr int height = scaleTop + 80;

std::string hex(const Rgb& colour) {
    char text[8];
    // Two hex digits per channel give seven characters plus the terminator, which exactly fills
    // the eight-byte buffer.
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

// A reading with one decimal, or none from 100 on; never "-0.0".
std::string reading(double value) {
    // Values above -10 and below 100 keep one decimal: 42.37 keeps one, while 150 and -12 get
    // none.
    std::string shown = svg::number(value, value < 100 && value > -10 ? 1 : 0);
    // A text made only of '-', '0' and '.' that starts with '-' is a rounded zero, so its sign is
    // dropped.
    if (shown.find_first_not_of("-0.") == std::string::npos && shown[0] == '-') shown.erase(0, 1);
    return shown;
}

// Light text on dark cells, dark text on light ones.
const char* ink(const Rgb& colour) {
    // Integer thousandths of the usual luma weights give a grey level from 0 to 255; below 128 the
    // text is white.
    const int luminance = (299 * colour.red + 587 * colour.green + 114 * colour.blue) / 1000;
    return luminance < 128 ? "#ffffff" : "#000000";
}

// A sensor without a curve is grey: its reading is in another unit.
Rgb cellColour(double value, bool noCurve, double scale) {
    // rampColour clamps value / scale to 0..1, so a reading above the scale shows the top colour.
    return noCurve ? Rgb{217, 217, 217} : rampColour(value / scale);
}

svg::Attributes middle(const std::string& size, const std::string& fill = "#000000") {
    return {{"text-anchor", "middle"}, {"font-size", size}, {"fill", fill}};
}

void map(svg::Writer& out, const std::array<SensorSummary, TavoKra::sensorCount>& sensors, const PlotCaption& caption,
         bool peak, int left, double scale) {
    const int size = TavoKra::matrixSize;
    // The title sits above the column labels, which sit just above the map; row labels end 8 units
    // to its left.
    out.text(left + size * cell / 2.0, mapTop - 28, peak ? "peak" : "mean", middle("16"));
    for (int k = 0; k < size; ++k) {
        out.text(left + k * cell + cell / 2.0, mapTop - 6, "c" + std::to_string(k), {{"text-anchor", "middle"}});
        out.text(left - 8, mapTop + k * cell + cell / 2.0 + 4, "r" + std::to_string(k), {{"text-anchor", "end"}});
    }
    for (int k = 0; k < TavoKra::sensorCount; ++k) {
        const SensorSummary& sensor = sensors[static_cast<std::size_t>(k)];
        const double value = peak ? sensor.maximum : sensor.mean;
        const bool noCurve = caption.noCurve[static_cast<std::size_t>(k)];
        const Rgb colour = cellColour(value, noCurve, scale);
        // Sensor k is drawn row by row: column k % size, row k / size.
        const double x = left + (k % size) * cell;
        const double y = mapTop + (k / size) * cell;
        out.element("rect", {{"x", svg::coordinate(x)},
                             {"y", svg::coordinate(y)},
                             {"width", std::to_string(cell)},
                             {"height", std::to_string(cell)},
                             {"fill", hex(colour)}});
        out.text(x + cell / 2.0, y + cell / 2.0 + 4, reading(value), middle("11", ink(colour)));
        // A flag on the summary takes precedence over the no-curve note, so a cell gets at most
        // one note, placed near its bottom edge.
        const std::string note = !sensor.flag.empty() ? sensor.flag : noCurve ? "no curve" : "";
        if (!note.empty()) out.text(x + cell / 2.0, y + cell - 3, note, middle("8", ink(colour)));
    }
    // The sensors the pins show, framed in the ink that stands out on the
    // cell's colour.
    for (int j = 0; j < size; ++j) {
        // Index j * size + j is row j, column j, the diagonal.
        const SensorSummary& sensor = sensors[static_cast<std::size_t>(j * size + j)];
        const bool noCurve = caption.noCurve[static_cast<std::size_t>(j * size + j)];
        const Rgb colour = cellColour(peak ? sensor.maximum : sensor.mean, noCurve, scale);
        // Inset by 1 and 2 units smaller, so the 2-wide stroke, centred on the edge, covers
        // exactly the cell and none of its neighbours.
        out.element("rect", {{"x", std::to_string(left + j * cell + 1)},
                             {"y", std::to_string(mapTop + j * cell + 1)},
                             {"width", std::to_string(cell - 2)},
                             {"height", std::to_string(cell - 2)},
                             {"fill", "none"},
                             {"stroke", ink(colour)},
                             {"stroke-width", "2"}});
    }
}

void colourBar(svg::Writer& out, const PlotCaption& caption, double scale) {
    // The gradient must be defined before the rect that uses it as url(#ramp); the two closes end
    // linearGradient, then defs.
    out.open("defs", {});
    out.open("linearGradient", {{"id", "ramp"}});
    constexpr int stops = 20;
    // Samples the ramp at 21 offsets, 0, 0.05, up to 1, and the renderer blends between them.
    for (int i = 0; i <= stops; ++i) {
        out.element("stop", {{"offset", svg::number(static_cast<double>(i) / stops, 2)},
                             {"stop-color", hex(rampColour(static_cast<double>(i) / stops))}});
    }
    out.close();
    out.close();
    out.element("rect", {{"x", std::to_string(scaleLeft)},
                         {"y", std::to_string(scaleTop)},
                         {"width", std::to_string(scaleWidth)},
                         {"height", "16"},
                         {"fill", "url(#ramp)"},
                         {"stroke", "#000000"}});
    // Six ticks split the bar into fifths. With scale 50 the labels read 0, 10 up to 50, with no
    // decimal because the scale is at least 10.
    for (int i = 0; i <= 5; ++i) {
        const double x = scaleLeft + scaleWidth * i / 5.0;
        out.element("line", {{"x1", svg::coordinate(x)},
                             {"y1", std::to_string(scaleTop + 16)},
                             {"x2", svg::coordinate(x)},
                             {"y2", std::to_string(scaleTop + 22)},
                             {"stroke", "#000000"}});
        out.text(x, scaleTop + 36, svg::number(scale * i / 5.0, scale >= 10 ? 0 : 1), {{"text-anchor", "middle"}});
    }
    std::string unit = "reading as the pins show it without calibration: device value / 2.5 x 100";
    if (caption.calibrated) {
        unit = "calibrated value" + (caption.unit.empty() ? std::string() : " [" + caption.unit + "]") +
               "; grey: no curve, reading without calibration";
    }
    out.text(width / 2.0, scaleTop + 58, unit, middle("13"));
}

}  // namespace

std::string heatMapSvg(const std::array<SensorSummary, TavoKra::sensorCount>& sensors, const PlotCaption& caption) {
    double highest = 0.0;
    // Sensors without a curve are left out because their readings are in another unit. The maximum
    // starts at 0, so negative peaks never lower it.
    for (int k = 0; k < TavoKra::sensorCount; ++k) {
        if (!caption.noCurve[static_cast<std::size_t>(k)]) {
            highest = std::max(highest, sensors[static_cast<std::size_t>(k)].maximum);
        }
    }
    const double scale = scaleAtLeast(highest);

    // The source and the unit come from the user: any bytes.
    svg::Writer out(width, height, svg::TextBytes::printableAscii, {{"font-size", "12"}});
    out.element("rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "#ffffff"}});
    out.text(width / 2.0, 32,
             "kra64-scope " + caption.source + ": " + std::to_string(caption.frames) + " frames in " +
                 svg::number(caption.seconds, 1) + " s",
             middle("16"));
    out.text(width / 2.0, 54, "each sensor's mean and peak; framed: the pins' diagonal", middle("12", "#404040"));
    map(out, sensors, caption, false, mapLefts[0], scale);
    map(out, sensors, caption, true, mapLefts[1], scale);
    colourBar(out, caption, scale);
    return out.finish();
}

void writeHeatMapPlot(const std::string& path, const std::array<SensorSummary, TavoKra::sensorCount>& sensors,
                      const PlotCaption& caption) {
    const std::string document = heatMapSvg(sensors, caption);
    // Cleared first, so the message names a cause only when fopen, fwrite or fclose set one.
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool written = file != nullptr && std::fwrite(document.data(), 1, document.size(), file) == document.size();
    // fclose runs whenever the file opened, even after a short write, and a failure there also
    // counts, since buffered data can be lost at close.
    if (file != nullptr && std::fclose(file) != 0) written = false;
    if (!written) {
        throw std::runtime_error("cannot write " + path + ": " + (errno != 0 ? std::strerror(errno) : "write error"));
    }
}

}  // namespace scope
