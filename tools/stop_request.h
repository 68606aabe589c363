// Ctrl-C and SIGTERM (Windows: the console's Ctrl-C, Ctrl-Break and close
// events) ask the run to stop; a second request ends the process at once.
#ifndef KRA64_TOOLS_STOP_REQUEST_H
#define KRA64_TOOLS_STOP_REQUEST_H

// Installs the handlers; call once, early.
void installStopRequestHandlers();

bool stopRequested();

#endif
