// The exported entry points of the host's DLL-import interface.
//
// On Windows every entry point is stdcall and is exported under two names,
// the plain one declared here and the stdcall-decorated one (kra64.def).
#ifndef KRA64_HOST_ENTRY_POINTS_H
#define KRA64_HOST_ENTRY_POINTS_H

#include <stdint.h>

#if defined(_WIN32)
#define KRA64_CALL __stdcall
#define KRA64_EXPORT
#else
#define KRA64_CALL
#define KRA64_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

KRA64_EXPORT uint8_t KRA64_CALL CNumInputsEx(void* userBlock);
KRA64_EXPORT uint8_t KRA64_CALL CNumOutputsEx(void* userBlock);
KRA64_EXPORT void KRA64_CALL GetInputName(uint8_t index, char* name);
KRA64_EXPORT void KRA64_CALL GetOutputName(uint8_t index, char* name);
KRA64_EXPORT void KRA64_CALL CSimStart(double* inputs, double* outputs, void* userBlock);
KRA64_EXPORT void KRA64_CALL CCalculateEx(double* inputs, double* outputs, void* userBlock, char** outputTexts);
KRA64_EXPORT void KRA64_CALL CSimStop(double* inputs, double* outputs, void* userBlock);
KRA64_EXPORT int KRA64_CALL CConfigure(void* userBlock);

#ifdef __cplusplus
}
#endif

#endif
