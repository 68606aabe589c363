// The pins as plain lines, one per component every interval: for pipes,
// files and logs.
#ifndef KRA64_HOSTSIM_LINE_LOG_H
#define KRA64_HOSTSIM_LINE_LOG_H

#include "hostsim/pin_view.h"

#include <cstdint>
#include <cstdio>

namespace hostsim {

class LineLog : public PinView {
public:
    LineLog(std::FILE* out, double interval);

    void update(const RunStatus& status, const std::vector<Component>& components) override;
    void finish(const RunStatus& status, const std::vector<Component>& components) override;

private:
    void print(const RunStatus& status, const std::vector<Component>& components);

    std::FILE* out;
    double interval;
    double nextPrint = 0.0;
    bool printedAny = false;
    uint64_t printedStep = 0;
};

}  // namespace hostsim

#endif
