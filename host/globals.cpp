/*
 * Defines the shared window, device and audio pointers, null until qirInit.
 */
#include "host/globals.h"

HWND g_hWnd = nullptr;
IDirect3DDevice9* g_Device = nullptr;
IDirectMusicPerformance8* g_Performance = nullptr;
IDirectMusicLoader8* g_Loader = nullptr;
IDirectSound8* g_DirectSound = nullptr;
