// The groups of the Windows test program.
#ifndef KRA64_TESTS_WIN_WIN_TESTS_H
#define KRA64_TESTS_WIN_WIN_TESTS_H

#include "hostsim/module_library.h"

#include <string>

// Each entry point keeps the caller's stack pointer (the calling convention).
void runStackTests(const hostsim::EntryPoints& api);
void runDialogTests(const hostsim::EntryPoints& api);
void runLifecycleTests(const hostsim::EntryPoints& api);
// Unloading and ending the process while components run, each in a child
// process of this program.
void runUnloadTests();
// The child's side of runUnloadTests; returns the child's exit code.
int runUnloadChild(const std::string& mode);

#endif
