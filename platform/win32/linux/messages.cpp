// The per-thread message queue and the message box sink.
#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/host.h"
#include "platform/win32.h"

namespace {

// Each thread has its own queue, so it needs no lock, and a quit is seen only by PeekMessageA
// calls on the thread that posted it.
thread_local std::deque<MSG> t_Queue;

std::mutex g_SinkMutex;
qirplat::MessageBoxSink g_Sink;
std::function<void()> g_PumpHook;
// Set while the hook runs on this thread, so that a hook which pumps messages itself does not call
// itself without end.
thread_local bool t_InHook = false;

}  // namespace

void WINAPI PostQuitMessage(int nExitCode) {
    MSG m{};
    m.message = WM_QUIT;
    m.wParam = (WPARAM)nExitCode;
    m.time = timeGetTime();
    t_Queue.push_back(m);
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!t_InHook) {
        std::function<void()> hook;
        {
            // The hook is copied under the lock and called after its release, because it may set a
            // hook or show a box, and both take this non-recursive mutex.
            std::lock_guard<std::mutex> lk(g_SinkMutex);
            hook = g_PumpHook;
        }
        if (hook) {
            t_InHook = true;
            hook();
            t_InHook = false;
        }
    }
    for (auto it = t_Queue.begin(); it != t_Queue.end(); ++it) {
        // WM_QUIT belongs to no window, so a window filter never hides it.
        if (hWnd && it->hwnd != hWnd && it->message != WM_QUIT) continue;
        // With both bounds zero there is no range filter; otherwise both ends are inclusive.
        if ((wMsgFilterMin || wMsgFilterMax) && (it->message < wMsgFilterMin || it->message > wMsgFilterMax)) continue;
        if (lpMsg) *lpMsg = *it;
        // Erasing invalidates the iterator, so the loop must not go on after this. Without
        // PM_REMOVE the message stays queued and the next call finds it again.
        if (wRemoveMsg & PM_REMOVE) t_Queue.erase(it);
        return TRUE;
    }
    return FALSE;
}

BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

LRESULT WINAPI DispatchMessageA(const MSG*) { return 0; }

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    std::string text = qirplat::Cp932ToUtf8(lpText ? lpText : "");
    std::string caption = qirplat::Cp932ToUtf8(lpCaption ? lpCaption : "Error");
    qirplat::MessageBoxSink sink;
    {
        std::lock_guard<std::mutex> lk(g_SinkMutex);
        sink = g_Sink;
    }
    if (sink) return sink(hWnd, text, caption, uType);
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    return IDOK;
}

namespace qirplat {

void SetMessagePumpHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lk(g_SinkMutex);
    g_PumpHook = std::move(hook);
}

void SetMessageBoxSink(MessageBoxSink sink) {
    std::lock_guard<std::mutex> lk(g_SinkMutex);
    g_Sink = std::move(sink);
}

}  // namespace qirplat
