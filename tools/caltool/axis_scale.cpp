#include "caltool/axis_scale.h"

#include <cmath>

namespace caltool {

namespace {

double roundStep(double rough) {
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    const double residual = rough / magnitude;
    if (residual < 1.5) return magnitude;
    if (residual < 3.0) return 2.0 * magnitude;
    if (residual < 7.0) return 5.0 * magnitude;
    return 10.0 * magnitude;
}

}  // namespace

AxisScale::AxisScale(double low, double high, int ticks) {
    if (!(high > low)) {
        // One value: a unit around it, or its tenth when it is large.
        const double half = std::fabs(low) > 10.0 ? std::fabs(low) * 0.1 : 1.0;
        low -= half;
        high += half;
    }
    double step = roundStep((high - low) / ticks);
    // Steps too small for the values' precision would repeat tick values.
    if (!(step > std::fabs(high) * 1e-12 && step > std::fabs(low) * 1e-12) || !std::isfinite(step)) {
        step = (high - low) / ticks;
    }
    const double first = std::floor(low / step);
    const double last = std::ceil(high / step);
    low_ = first * step;
    high_ = last * step;
    for (double i = first; i <= last; i += 1.0) {
        const double tick = i * step;
        ticks_.push_back(std::fabs(tick) < step * 1e-9 ? 0.0 : tick);
    }
}

}  // namespace caltool
