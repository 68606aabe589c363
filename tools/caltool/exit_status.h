// The program's exit statuses, the same for every command.
#ifndef KRA64_CALTOOL_EXIT_STATUS_H
#define KRA64_CALTOOL_EXIT_STATUS_H

namespace caltool {

enum ExitStatus : int {
    exitOk = 0,
    exitError = 1,     // a file fails to load, a bad table, a failed write
    exitUsage = 2,     // a command line that cannot be used
    exitWarnings = 3,  // check found warnings (errors under --strict)
};

// The status of a command that did its job and saw these: warnings count
// only under --strict, and errors outweigh them.
inline ExitStatus combinedStatus(bool anyError, bool anyWarning, bool strict) {
    return anyError || (strict && anyWarning) ? exitError : exitOk;
}

// check's status: finding warnings is what it is asked for.
inline ExitStatus checkStatus(bool anyError, bool anyWarning, bool strict) {
    if (anyError || (strict && anyWarning)) return exitError;
    return anyWarning ? exitWarnings : exitOk;
}

}  // namespace caltool

#endif
