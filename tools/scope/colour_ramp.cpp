#include "scope/colour_ramp.h"

#include <cmath>
#include <cstddef>

namespace scope {

namespace {

// Viridis, at eleven evenly spaced stops: its lightness rises evenly from
// dark violet to yellow, so equal steps of reading look like equal steps of
// colour (a rainbow's bright bands make edges that are not in the data), and
// it reads the same to colour-blind eyes and in grey.
const Rgb stops[] = {{68, 1, 84},    {72, 36, 117},  {65, 68, 135},  {53, 95, 141},  {42, 120, 142}, {33, 145, 140},
                     {34, 168, 132}, {68, 191, 112}, {122, 209, 81}, {189, 223, 38}, {253, 231, 37}};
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
