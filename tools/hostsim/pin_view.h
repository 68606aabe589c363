// A live view of the components' pins.
#ifndef KRA64_HOSTSIM_PIN_VIEW_H
#define KRA64_HOSTSIM_PIN_VIEW_H

#include "hostsim/component.h"

#include <cstdint>
#include <vector>

namespace hostsim {

struct RunStatus {
    double seconds = 0.0;  // since the first step
    uint64_t steps = 0;
    double rate = 0.0;  // steps per second asked for
};

class PinView {
public:
    virtual ~PinView() = default;
    // Called after every step; a view shows what it wants of it.
    virtual void update(const RunStatus& status, const std::vector<Component>& components) = 0;
    // The last state, once the run has ended.
    virtual void finish(const RunStatus& status, const std::vector<Component>& components) = 0;
};

}  // namespace hostsim

#endif
