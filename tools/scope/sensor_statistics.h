// Per-sensor statistics over a run, in the units shown, and the sensors
// that look dead or stuck beside neighbours that respond.
#ifndef KRA64_SCOPE_SENSOR_STATISTICS_H
#define KRA64_SCOPE_SENSOR_STATISTICS_H

#include "device/sensor_layout.h"
#include "scope/reading_scale.h"

#include <array>
#include <cstdint>
#include <string>

namespace scope {

struct SensorSummary {
    double minimum = 0.0;
    double mean = 0.0;
    double maximum = 0.0;
    double standardDeviation = 0.0;
    // "", "dead" or "stuck".
    std::string flag;
};

// The rule stated in --help.
constexpr double deadShare = 0.1;
constexpr double respondingSpan = 5.0;
extern const char* const flagRule;

class SensorStatistics {
public:
    // One frame's readings.
    void add(const Readings& readings);

    uint64_t frames() const { return count; }
    // Empty summaries (all zero) before the first frame.
    std::array<SensorSummary, TavoKra::sensorCount> summaries() const;

private:
    uint64_t count = 0;
    std::array<double, TavoKra::sensorCount> minimum{};
    std::array<double, TavoKra::sensorCount> maximum{};
    // Welford's running mean and sum of squared deviations: stable over
    // hours of frames.
    std::array<double, TavoKra::sensorCount> mean{};
    std::array<double, TavoKra::sensorCount> squares{};
};

}  // namespace scope

#endif
