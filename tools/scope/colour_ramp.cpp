#include "scope/colour_ramp.h"

#include <cmath>
#include <cstddef>

namespace scope {

namespace {

// Dark blue, blue, cyan, green, yellow, red: evenly spaced stops.
const Rgb stops[] = {{0, 0, 96}, {0, 64, 255}, {0, 224, 255}, {0, 208, 64}, {255, 224, 0}, {255, 0, 0}};
constexpr std::size_t stopCount = sizeof stops / sizeof stops[0];
const char ramp[] = " .:-=+*#%@";

double clamped(double fraction) {
    if (!(fraction > 0.0)) return 0.0;
    return fraction > 1.0 ? 1.0 : fraction;
}

uint8_t mix(uint8_t a, uint8_t b, double t) {
    return static_cast<uint8_t>(std::lround(a + (b - a) * t));
}

int cubeLevel(uint8_t value) {
    return static_cast<int>(std::lround(value / 255.0 * 5.0));
}

}  // namespace

Rgb rampColour(double fraction) {
    const double position = clamped(fraction) * static_cast<double>(stopCount - 1);
    const std::size_t lower = position >= stopCount - 1 ? stopCount - 2 : static_cast<std::size_t>(position);
    const double t = position - static_cast<double>(lower);
    const Rgb& a = stops[lower];
    const Rgb& b = stops[lower + 1];
    return {mix(a.red, b.red, t), mix(a.green, b.green, t), mix(a.blue, b.blue, t)};
}

int terminalColour(double fraction) {
    const Rgb colour = rampColour(fraction);
    return 16 + 36 * cubeLevel(colour.red) + 6 * cubeLevel(colour.green) + cubeLevel(colour.blue);
}

char rampCharacter(double fraction) {
    const std::size_t levels = sizeof ramp - 1;
    std::size_t index = static_cast<std::size_t>(clamped(fraction) * static_cast<double>(levels));
    if (index >= levels) index = levels - 1;
    return ramp[index];
}

}  // namespace scope
