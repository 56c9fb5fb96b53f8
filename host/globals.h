// The host's window and device and the audio objects the engine sets up,
// kept by qirInit.
#pragma once

#include "platform/win32.h"

extern HWND g_hWnd;
