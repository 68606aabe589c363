// Ctrl-C and SIGTERM (Windows: the console's Ctrl-C, Ctrl-Break and close
// events) ask the run to stop. Further requests while the run stops are
// ignored, so that every started component still gets its CSimStop; only
// a request that comes when stopping has taken longer than
// forcedExitAfterSeconds ends the process at once (exitForcedStop), and
// says so.
#ifndef KRA64_HOSTSIM_STOP_REQUEST_H
#define KRA64_HOSTSIM_STOP_REQUEST_H

namespace hostsim {

constexpr int forcedExitAfterSeconds = 3;

// Installs the handlers; call once, early.
void installStopRequestHandlers();

bool stopRequested();

}  // namespace hostsim

#endif
