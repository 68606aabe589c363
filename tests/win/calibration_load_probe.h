// kra64_load_probe.dll: the module's calibration loader alone, in a DLL of
// its own built like kra64.dll (the same C runtime), so that what a load
// leaves in the process can be told from what the module's other parts do.
#ifndef KRA64_TESTS_WIN_CALIBRATION_LOAD_PROBE_H
#define KRA64_TESTS_WIN_CALIBRATION_LOAD_PROBE_H

// Loads the file into a new calibrator; null with the error's text in
// error (NUL-terminated, cut to errorSize) when the load fails.
typedef void*(__cdecl* ProbeLoad)(const char* path, char* error, int errorSize);
// Releases a calibrator ProbeLoad made.
typedef void(__cdecl* ProbeRelease)(void* calibrator);

constexpr const char* probeLibraryName = "kra64_load_probe.dll";
constexpr const char* probeLoadName = "probeLoad";
constexpr const char* probeReleaseName = "probeRelease";

#endif
