// Lines every command prints the same way.
#ifndef KRA64_CALTOOL_REPORT_H
#define KRA64_CALTOOL_REPORT_H

#include "caltool/calibration_warnings.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace caltool {

// "FILE: error: TEXT" on standard error.
void reportError(const std::string& file, const std::string& text);

// How many warnings of one kind are shown unless all are asked for.
constexpr std::size_t warningsShownPerKind = 5;

// "FILE: warning: TEXT" per warning, on stream, wrapped to 80 columns. Unless
// `all`, only the first warningsShownPerKind of each kind, then a line per
// kind that says how many more there are and that --all-warnings shows them.
void reportWarnings(std::FILE* stream, const std::string& file, const std::vector<CalibrationWarning>& warnings,
                    bool all = false);

// The line with a line feed, through writeText.
void printLine(std::FILE* stream, const std::string& line);

}  // namespace caltool

#endif
