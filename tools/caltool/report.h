// Lines every command prints the same way.
#ifndef KRA64_CALTOOL_REPORT_H
#define KRA64_CALTOOL_REPORT_H

#include "caltool/calibration_warnings.h"

#include <cstdio>
#include <string>
#include <vector>

namespace caltool {

// "FILE: error: TEXT" on standard error.
void reportError(const std::string& file, const std::string& text);

// "FILE: warning: TEXT" per warning, on stream, wrapped to 80 columns.
void reportWarnings(std::FILE* stream, const std::string& file, const std::vector<CalibrationWarning>& warnings);

// The line with a line feed, through writeText.
void printLine(std::FILE* stream, const std::string& line);

}  // namespace caltool

#endif
