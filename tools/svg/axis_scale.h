// A linear axis with round tick values: steps of 1, 2 or 5 times a power of
// ten, for every plot the tools draw.
#ifndef KRA64_SVG_AXIS_SCALE_H
#define KRA64_SVG_AXIS_SCALE_H

#include <vector>

namespace svg {

class AxisScale {
public:
    // Where the axis ends: widened to the ticks around the values, or at the
    // values themselves with the ticks among them.
    enum class Ends { atTicks, atValues };

    // Covers low..high (low <= high, both finite and their span too) with
    // ticks about (high - low) / ticks apart. A single value gets a unit
    // around it, or a tenth of it when it is large.
    AxisScale(double low, double high, int ticks, Ends ends = Ends::atTicks);

    double low() const { return low_; }
    double high() const { return high_; }
    const std::vector<double>& ticks() const { return ticks_; }
    // 0 at low, 1 at high.
    double fraction(double value) const { return (value - low_) / (high_ - low_); }
    // The digits after the decimal point that every tick needs.
    int decimals() const;

private:
    double low_;
    double high_;
    double step_;
    std::vector<double> ticks_;
};

}  // namespace svg

#endif
