/*
 * Prints the lines the commands share, all through writeText: a line with its line feed, an error
 * against a file, and warnings. Unless all are asked for, the warnings show at most
 * warningsShownPerKind of each kind, followed by one summary line per kind that was cut.
 */
#include "caltool/report.h"

#include "caltool/system_text.h"
#include "cli/line_wrap.h"

#include <algorithm>
#include <utility>

namespace caltool {

void printLine(std::FILE* stream, const std::string& line) {
    writeText(stream, line + "\n");
}

void reportError(const std::string& file, const std::string& text) {
    printLine(stderr, file + ": error: " + text);
}

void reportWarnings(std::FILE* stream, const std::string& file, const std::vector<CalibrationWarning>& warnings,
                    bool all) {
    // Kinds in the order they first appear, with how many of each.
    std::vector<std::pair<WarningKind, std::size_t>> seen;
    for (const CalibrationWarning& warning : warnings) {
        // This is a linear search, so the kinds keep the order in which they first appear.
        auto kind = std::find_if(seen.begin(), seen.end(), [&](const auto& k) { return k.first == warning.kind; });
        if (kind == seen.end()) kind = seen.insert(seen.end(), {warning.kind, 0});
        // Counting goes on past the limit so the summary knows how many were held back. With 8 of
        // one kind and a limit of 5, three are summed up as "3 more".
        if (++kind->second <= warningsShownPerKind || all) {
            printLine(stream, cli::wrapped(file + ": warning: " + warning.text, 4));
        }
    }
    if (all) return;
    for (const auto& [kind, count] : seen) {
        if (count <= warningsShownPerKind) continue;
        printLine(stream, cli::wrapped(file + ": warning: " + std::to_string(count - warningsShownPerKind) +
                                           " more about " + kindLabel(kind) + " (--all-warnings shows them)",
                                       4));
    }
}

}  // namespace caltool
