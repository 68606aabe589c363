// kra64-host's exit statuses, and the lines of its help that explain them.
#ifndef KRA64_HOSTSIM_EXIT_STATUS_H
#define KRA64_HOSTSIM_EXIT_STATUS_H

namespace hostsim {

// These values are the process exit codes that main and runHost return.
enum ExitStatus : int {
    exitDone = 0,
    exitComponentError = 1,
    exitUsage = 2,
    exitLoad = 3,
    exitCallTimeout = 4,
    exitStartFailed = 5,
    exitNothingRan = 6,
    exitForcedStop = 130,
};

// One exit status paired with the help lines that explain it.
struct ExitStatusText {
    ExitStatus status;
    const char* text;  // lines after the first indented by 5 blanks
};

// hostHelpText prints each entry as "  STATUS  text". For a one-digit status the text starts at
// column 5, which is why continuation lines are indented by 5 blanks.
inline constexpr ExitStatusText exitStatusTexts[] = {
    {exitDone, "done (also when stopped by Ctrl-C or SIGTERM)"},
    {exitComponentError, "a component reported an error while running (--fail-on-error only)"},
    {exitUsage, "bad command line"},
    {exitLoad, "the module, the project, the CSV or the plot file cannot be loaded or\n     written"},
    {exitCallTimeout, "a call into the module did not return (--call-timeout)"},
    {exitStartFailed,
     "a component failed to start: the text CSimStart left for \"$Error\" is\n     printed (also with --quiet)"},
    {exitNothingRan,
     "no component ran: each one ended the run with \"HasError\" set (for\n"
     "     example nothing listening at a net: address)"},
    {exitForcedStop, "ended at once by a stop request while stopping hung"},
};

}  // namespace hostsim

#endif
