// The pins as a table redrawn in place on a terminal: per component the
// eight sensor values with a bar each, "HasError" and "$Error"; one line
// per component when there are many.
#ifndef KRA64_HOSTSIM_TERMINAL_TABLE_H
#define KRA64_HOSTSIM_TERMINAL_TABLE_H

#include "hostsim/pin_view.h"

#include <cstdio>
#include <string>
#include <vector>

namespace hostsim {

class TerminalTable : public PinView {
public:
    // More components than this get one line each.
    static constexpr std::size_t maxFullTables = 4;
    static constexpr double refreshInterval = 0.1;

    TerminalTable(std::FILE* out, std::string title);

    void update(const RunStatus& status, const std::vector<Component>& components) override;
    void finish(const RunStatus& status, const std::vector<Component>& components) override;

private:
    void draw(const RunStatus& status, const std::vector<Component>& components);
    std::string bar(std::size_t component, double value) const;
    void rememberScale(std::size_t component, const Component& pins);

    std::FILE* out;
    std::string title;
    bool drawn = false;
    double nextDraw = 0.0;
    // Per component, the largest sensor magnitude seen: the bars' full scale.
    std::vector<double> scale;
};

}  // namespace hostsim

#endif
