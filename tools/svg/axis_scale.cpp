#include "svg/axis_scale.h"

#include <algorithm>
#include <cmath>

namespace svg {

namespace {

// The 1, 2 or 5 times a power of ten nearest to rough.
double roundStep(double rough) {
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    const double residual = rough / magnitude;
    if (residual < 1.5) return magnitude;
    if (residual < 3.0) return 2.0 * magnitude;
    if (residual < 7.0) return 5.0 * magnitude;
    return 10.0 * magnitude;
}

}  // namespace

AxisScale::AxisScale(double low, double high, int ticks, Ends ends) {
    if (!(high > low)) {
        const double half = std::fabs(low) > 10.0 ? std::fabs(low) * 0.1 : 1.0;
        low -= half;
        high += half;
    }
    // A step below the values' precision would repeat tick values: near
    // 1e17 a step of 0.2 adds nothing.
    const double finest = std::max(std::fabs(low), std::fabs(high)) * 1e-12;
    step_ = roundStep(std::max((high - low) / ticks, finest));
    // Counted, not stepped, so that every tick is a whole multiple of the step.
    const double first = ends == Ends::atTicks ? std::floor(low / step_) : std::ceil(low / step_);
    const double last = ends == Ends::atTicks ? std::ceil(high / step_) : std::floor(high / step_);
    low_ = ends == Ends::atTicks ? first * step_ : low;
    high_ = ends == Ends::atTicks ? last * step_ : high;
    for (double i = first; i <= last; i += 1.0) {
        const double tick = i * step_;
        ticks_.push_back(std::fabs(tick) < step_ * 1e-9 ? 0.0 : tick);
    }
}

int AxisScale::decimals() const {
    return step_ >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step_) - 1e-9));
}

}  // namespace svg
