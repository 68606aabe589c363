// The command line of kra64-scope.
#ifndef KRA64_SCOPE_SCOPE_OPTIONS_H
#define KRA64_SCOPE_SCOPE_OPTIONS_H

#include <string>
#include <vector>

namespace scope {

// Exit statuses, as --help lists them.
constexpr int exitDone = 0;
constexpr int exitDeviceFailed = 1;
constexpr int exitUsage = 2;
// A file that could not be written, or a calibration file not read.
constexpr int exitFileFailed = 3;

struct ScopeOptions {
    std::string device;
    std::string recordPath;
    std::string plotPath;
    // Empty: readings without calibration.
    std::string calibrationPath;
    // 0: until stopped.
    double durationSeconds = 0.0;
    // One line per second even on a terminal.
    bool batch = false;
};

// What the command line asks for: run with options, or print text and exit
// with status.
struct ParsedCommandLine {
    ScopeOptions options;
    bool exit = false;
    int status = exitDone;
    std::string text;
};

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

}  // namespace scope

#endif
