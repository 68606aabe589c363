// The exported entry points of the host's DLL-import interface.
//
// KRA64_ENTRY_POINTS is the one list of them. Each row gives the result, the
// plain export name, the entry point's name in the host's interface, the
// bytes of its arguments on 32-bit Windows and its parameters. On Windows
// every entry point is stdcall and is exported under two names: the plain
// one and the stdcall-decorated one, "_" name "@" bytes. The build makes the
// Linux version script and the Windows .def files from this list, and the
// Windows checks read it (scripts/win-pe-check.py).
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

// clang-format off
#define KRA64_ENTRY_POINTS(X) \
    X(uint8_t, CNumInputsEx,  NumInputsEx,   4, (void* userBlock)) \
    X(uint8_t, CNumOutputsEx, NumOutputsEx,  4, (void* userBlock)) \
    X(void,    GetInputName,  GetInputName,  8, (uint8_t index, char* name)) \
    X(void,    GetOutputName, GetOutputName, 8, (uint8_t index, char* name)) \
    X(void,    CSimStart,     CSimStart,    12, (double* inputs, double* outputs, void* userBlock)) \
    X(void,    CCalculateEx,  CCalculateEx, 16, (double* inputs, double* outputs, void* userBlock, char** outputTexts)) \
    X(void,    CSimStop,      CSimStop,     12, (double* inputs, double* outputs, void* userBlock)) \
    X(int,     CConfigure,    CConfigure,    4, (void* userBlock))
// clang-format on

#ifdef __cplusplus
extern "C" {
#endif

#define KRA64_DECLARE_ENTRY_POINT(result, plain, name, bytes, parameters) \
    KRA64_EXPORT result KRA64_CALL plain parameters;
KRA64_ENTRY_POINTS(KRA64_DECLARE_ENTRY_POINT)
#undef KRA64_DECLARE_ENTRY_POINT

#ifdef __cplusplus
}

// The export names of every entry point, for loaders and checks.
struct EntryPointExport {
    const char* plainName;
    const char* decoratedName;
    int argumentBytes;
};

#define KRA64_ENTRY_POINT_EXPORT(result, plain, name, bytes, parameters) {#plain, "_" #name "@" #bytes, bytes},
inline constexpr EntryPointExport entryPointExports[] = {KRA64_ENTRY_POINTS(KRA64_ENTRY_POINT_EXPORT)};
#undef KRA64_ENTRY_POINT_EXPORT
#endif

#endif
