// The heat map's colours, from low readings (dark) to high (light), a
// perceptually uniform scale shared by the live view and the picture.
#ifndef KRA64_SCOPE_COLOUR_RAMP_H
#define KRA64_SCOPE_COLOUR_RAMP_H

#include <cstdint>

namespace scope {

struct Rgb {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// fraction 0 (nothing) to 1 (full scale); beyond is clamped, not-a-number
// counts as 0.
Rgb rampColour(double fraction);
// The nearest of the 256-colour terminal palette's 6x6x6 cube.
int terminalColour(double fraction);
// A character of the ramp " .:-=+*#%@" for terminals without colour.
char rampCharacter(double fraction);

}  // namespace scope

#endif
