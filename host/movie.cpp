// Movies: a DirectShow filter graph plays the file in a child window over the
// host's window, while a message loop of our own holds the host's thread
// until the player presses the left button or Enter.
#include "graphics/input.h"
#include "host/globals.h"
#include "host/qir.h"
#include "platform/com.h"
#include "platform/dshow.h"
#include "platform/win32.h"

namespace {

template <typename T>
void ReleaseIf(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Pumps messages and polls the input until a press ends the movie; a quit
// message ends it too and is posted again for the host's own loop.
void RunMovieLoop() {
    MSG message;
    for (;;) {
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(0);
                return;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
            continue;
        }
        g_Input.Update();
        if (g_Input.m_State[0] == 1 || g_Input.m_State[2] == 1) return;
        Sleep(1);
    }
}

}  // namespace

void QIR_CALL qirPlayMovie(const char* path) {
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IVideoWindow* window = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph))) ||
        !graph || FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))) || !control ||
        FAILED(graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window))) || !window) {
        ReleaseIf(window);
        ReleaseIf(control);
        ReleaseIf(graph);
        return;
    }

    // A path that does not fit the wide buffer leaves it incomplete and
    // unterminated: nothing is rendered, as for a file that cannot be played.
    WCHAR wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) != 0) graph->RenderFile(wide, nullptr);

    window->put_Owner((OAHWND)g_hWnd);
    window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS);
    window->put_AutoShow(OATRUE);
    window->put_Visible(OATRUE);
    window->put_WindowState(SW_SHOW);
    window->SetWindowPosition(0, 0, 800, 600);
    window->SetWindowForeground(OATRUE);
    control->Run();

    RunMovieLoop();

    control->Stop();
    ReleaseIf(window);
    ReleaseIf(control);
    ReleaseIf(graph);
}
