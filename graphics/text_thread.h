// The text worker: one thread that draws the next character of every text
// image in passes under the engine lock, and the frame's reveal pass.
#pragma once

#include <atomic>
#include <set>

#include "platform/win32.h"

class CTextImage;

// Every live text image, by address. Changed only on the host's thread, under
// the engine lock; the worker reads it under the lock.
extern std::set<CTextImage*> g_TextImages;
extern HANDLE g_TextThread;
extern std::atomic<bool> g_TextThreadStop;

void StartTextThread();
// Waits for the worker to end; returns at once when none runs.
void StopTextThread();
DWORD WINAPI TextThreadProc(LPVOID parameter);
// The reveal step of every text image, on the host's thread.
void UpdateTextImages();
