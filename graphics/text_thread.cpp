/*
 * Draws waiting text on a worker thread while the host's frame reveals it. Each pass holds the
 * engine lock and draws at most one character per image, so long texts advance side by side and
 * the lock is never held for a whole message.
 */
#include "graphics/text_thread.h"

#include "graphics/text_image.h"
#include "script/data.h"

std::set<CTextImage*> g_TextImages;
HANDLE g_TextThread = nullptr;
std::atomic<bool> g_TextThreadStop{false};

void StartTextThread() {
    // Cleared before the thread exists, or a worker started after an earlier stop would end at
    // once.
    g_TextThreadStop = false;
    g_TextThread = CreateThread(nullptr, 0, TextThreadProc, nullptr, 0, nullptr);
}

void StopTextThread() {
    if (!g_TextThread) return;
    g_TextThreadStop = true;
    // The caller must not hold the engine lock: the worker may be waiting for it and would then
    // never end.
    WaitForSingleObject(g_TextThread, INFINITE);
    CloseHandle(g_TextThread);
    g_TextThread = nullptr;
}

DWORD WINAPI TextThreadProc(LPVOID) {
    while (!g_TextThreadStop) {
        {
            CLockGuard lock(g_Data.m_Lock);
            for (CTextImage* image : g_TextImages) image->RenderNextChar();
        }
        Sleep(5);
    }
    return 0;
}

void UpdateTextImages() {
    for (CTextImage* image : g_TextImages) image->Upload();
}
