// The module's own handle, kept from load; the configuration dialog finds
// its resource through it.
#ifndef KRA64_HOST_MODULE_HANDLE_H
#define KRA64_HOST_MODULE_HANDLE_H

#if defined(_WIN32)
#include <windows.h>
extern HINSTANCE moduleHandle;
#endif

#endif
