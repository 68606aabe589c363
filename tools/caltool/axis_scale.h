// A linear axis with round tick values, for the plot.
#ifndef KRA64_CALTOOL_AXIS_SCALE_H
#define KRA64_CALTOOL_AXIS_SCALE_H

#include <vector>

namespace caltool {

class AxisScale {
public:
    // Covers low..high (finite, low <= high), widened to whole tick steps of
    // 1, 2 or 5 times a power of ten, about `ticks` of them.
    AxisScale(double low, double high, int ticks);

    double low() const { return low_; }
    double high() const { return high_; }
    const std::vector<double>& ticks() const { return ticks_; }
    // 0 at low, 1 at high.
    double fraction(double value) const { return (value - low_) / (high_ - low_); }

private:
    double low_;
    double high_;
    std::vector<double> ticks_;
};

}  // namespace caltool

#endif
