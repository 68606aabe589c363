// A reference the module holds on itself while capture threads run.
//
// An unload request from the host (FreeLibrary, dlclose) must not unmap the
// code that running capture threads execute, and the threads cannot be
// joined from inside the unload: on Windows the loader lock is held there
// and a thread cannot end without it. So while the registry owns Captures
// (running, winding down, or with a thread left behind in a library call
// that never returned) the module keeps itself loaded; the reference goes
// when the registry lets the last of them go.
#ifndef KRA64_HOST_MODULE_REFERENCE_H
#define KRA64_HOST_MODULE_REFERENCE_H

void holdModule();
void releaseModule();

// Set by the load entry when the process is ending: the system has already
// ended every other thread, so nothing may wait for them any more.
extern bool processTerminating;

#endif
