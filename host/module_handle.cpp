#include "host/module_handle.h"

// Set by DllMain; stays null in programs that link the units directly.
HINSTANCE moduleHandle = nullptr;
