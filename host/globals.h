// The host's window and device, kept by qirInit, and the audio objects the
// engine sets up for itself.
#pragma once

#include "platform/win32.h"

struct IDirect3DDevice9;
struct IDirectMusicPerformance8;
struct IDirectMusicLoader8;
struct IDirectSound8;

extern HWND g_hWnd;
extern IDirect3DDevice9* g_Device;
extern IDirectMusicPerformance8* g_Performance;
extern IDirectMusicLoader8* g_Loader;
extern IDirectSound8* g_DirectSound;
