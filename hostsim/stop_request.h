// Ctrl-C and SIGTERM (Windows: the console's Ctrl-C, Ctrl-Break and close
// events) ask the run to stop; a second request ends the process at once.
#ifndef KRA64_HOSTSIM_STOP_REQUEST_H
#define KRA64_HOSTSIM_STOP_REQUEST_H

namespace hostsim {

// Installs the handlers; call once, early.
void installStopRequestHandlers();

bool stopRequested();

}  // namespace hostsim

#endif
