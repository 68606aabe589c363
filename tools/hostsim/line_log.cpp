/*
 * Prints one text line per component, at most once per interval of run time. update decides
 * whether a step reaches the next interval boundary, and finish prints the final state unless that
 * exact step was already printed. print writes the lines and records the step. nextPrint,
 * printedAny and printedStep are the state these calls share.
 */
#include "hostsim/line_log.h"

#include "hostsim/component_setup.h"
#include "hostsim/pin_text.h"

#include <string>

namespace hostsim {

LineLog::LineLog(std::FILE* out, double interval) : out(out), interval(interval) {}

void LineLog::update(const RunStatus& status, const std::vector<Component>& components) {
    // The first update always prints; after that, a step earlier than nextPrint is skipped.
    if (printedAny && status.seconds < nextPrint) return;
    // Keep to the grid of intervals, however late the step came.
    while (nextPrint <= status.seconds) nextPrint += interval;
    // Example: with interval 0.5 and nextPrint at 1.0, a step at 1.3 s moves nextPrint to 1.5, so
    // the next line waits for the first step at or after 1.5 s, not 1.8 s.
    print(status, components);
}

void LineLog::finish(const RunStatus& status, const std::vector<Component>& components) {
    // A run with no steps prints nothing, and a final step that update already printed is not
    // printed twice.
    if (status.steps == 0 || (printedAny && printedStep == status.steps)) return;
    print(status, components);
}

void LineLog::print(const RunStatus& status, const std::vector<Component>& components) {
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        const std::vector<std::string>& names = c.outputNames();
        std::string line = "t=" + pinNumber(status.seconds, 2) + " step=" + std::to_string(status.steps) + " [" +
                           std::to_string(i) + "] " + describeConfiguration(c.block()) + " |";
        for (int j = 0; j < pins::sensorOutputs; ++j) line += " " + pinNumber(c.sensor(j));
        // The pin names come from the component when it reports enough outputs; otherwise fixed
        // fallback names are used.
        const std::string hasError = pins::hasErrorOutput < static_cast<int>(names.size()) ? names[pins::hasErrorOutput]
                                                                                           : std::string("HasError");
        const std::string error = pins::errorTextOutput < static_cast<int>(names.size()) ? names[pins::errorTextOutput]
                                                                                         : std::string("$Error");
        line += " | " + hasError + " " + pinNumber(c.hasError(), 1) + " | " + error + " " + quotedText(c.errorText());
        std::fprintf(out, "%s\n", line.c_str());
    }
    std::fflush(out);
    printedAny = true;
    printedStep = status.steps;
}

}  // namespace hostsim
