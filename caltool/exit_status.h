// The program's exit statuses, the same for every command.
#ifndef KRA64_CALTOOL_EXIT_STATUS_H
#define KRA64_CALTOOL_EXIT_STATUS_H

namespace caltool {

enum ExitStatus : int {
    exitOk = 0,
    exitError = 1,     // a file fails to load, a bad table, a failed write
    exitUsage = 2,     // a command line that cannot be used
    exitWarnings = 3,  // done, with warnings (errors under --strict)
};

// The status of a run that saw these; errors outweigh warnings.
inline ExitStatus combinedStatus(bool anyError, bool anyWarning, bool strict) {
    if (anyError || (strict && anyWarning)) return exitError;
    return anyWarning ? exitWarnings : exitOk;
}

}  // namespace caltool

#endif
