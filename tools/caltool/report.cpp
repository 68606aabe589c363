#include "caltool/report.h"

#include "caltool/system_text.h"
#include "cli/line_wrap.h"

namespace caltool {

void printLine(std::FILE* stream, const std::string& line) {
    writeText(stream, line + "\n");
}

void reportError(const std::string& file, const std::string& text) {
    printLine(stderr, file + ": error: " + text);
}

void reportWarnings(std::FILE* stream, const std::string& file, const std::vector<CalibrationWarning>& warnings) {
    for (const CalibrationWarning& warning : warnings)
        printLine(stream, cli::wrapped(file + ": warning: " + warning.text, 4));
}

}  // namespace caltool
