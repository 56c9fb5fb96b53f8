// The library's entry function. The run-time library constructs and destroys
// the engine's static objects around it, so it has nothing of its own to do.
#include "platform/win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
