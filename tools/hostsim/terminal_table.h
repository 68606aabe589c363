// The pins as a table redrawn in place on a terminal's alternate screen,
// fitted to the terminal's size: per component the eight sensor values with
// a bar each, "HasError" and "$Error"; shorter forms when the terminal is
// too small for that. When the run ends the normal screen shows again, with
// the last values.
#ifndef KRA64_HOSTSIM_TERMINAL_TABLE_H
#define KRA64_HOSTSIM_TERMINAL_TABLE_H

#include "hostsim/pin_view.h"
#include "terminal/terminal.h"

#include <cstdio>
#include <string>
#include <vector>

namespace hostsim {

class TerminalTable : public PinView {
public:
    static constexpr double refreshInterval = 0.1;

    // colour: errors are marked in red.
    TerminalTable(std::FILE* out, std::string title, bool colour);
    // Leaves the alternate screen if the run did not end normally.
    ~TerminalTable() override;

    TerminalTable(const TerminalTable&) = delete;
    TerminalTable& operator=(const TerminalTable&) = delete;

    void update(const RunStatus& status, const std::vector<Component>& components) override;
    void finish(const RunStatus& status, const std::vector<Component>& components) override;

    // The lines of one drawing for a terminal of this size: none longer
    // than its width less one column, no more than its height.
    std::vector<std::string> render(const RunStatus& status, const std::vector<Component>& components,
                                    terminal::TerminalSize size) const;

private:
    void draw(const RunStatus& status, const std::vector<Component>& components);
    void rememberScales(const std::vector<Component>& components);

    std::FILE* out;
    std::string title;
    bool colour;
    bool onAlternateScreen = false;
    terminal::TerminalSize drawnSize{0, 0};
    unsigned drawnResizes = 0;
    double nextDraw = 0.0;
    // Per component, the largest sensor magnitude seen: the bars' full scale.
    std::vector<double> scales;
};

}  // namespace hostsim

#endif
