// The window system: one host window with a fixed frame and caption, its
// cursor and key state fed by the host (SDL events, or an input script).
#include <array>
#include <atomic>
#include <mutex>

#include "platform/host.h"
#include "platform/win32.h"

struct HWND__ {
    // The origin of the client area in screen coordinates; the frame and caption lie outside it
    // and are added by GetWindowRect.
    int clientLeft = 0;
    int clientTop = 0;
    int clientWidth = 800;
    int clientHeight = 600;
    bool active = true;
};

namespace {

constexpr int kFrameX = 3;
constexpr int kFrameY = 3;
constexpr int kCaption = 19;
constexpr int kScreenW = 1280;
constexpr int kScreenH = 1024;

// Guards the window pointer, the fields of the windows, the cursor and the keys, so the host may
// feed input from another thread than the one reading it.
std::mutex g_Mutex;
HWND g_Window = nullptr;
POINT g_Cursor{0, 0};  // screen coordinates
// Indexed by virtual-key code, true while the key is down.
std::array<bool, 256> g_Keys{};

int KeyCode(qirplat::Key k) {
    switch (k) {
        case qirplat::Key::LButton: return VK_LBUTTON;
        case qirplat::Key::RButton: return VK_RBUTTON;
        case qirplat::Key::Enter: return VK_RETURN;
        case qirplat::Key::Space: return VK_SPACE;
        case qirplat::Key::LCtrl: return VK_LCONTROL;
        case qirplat::Key::LShift: return VK_LSHIFT;
        case qirplat::Key::Z: return 'Z';
        case qirplat::Key::X: return 'X';
    }
    return 0;
}

}  // namespace

SHORT WINAPI GetKeyState(int nVirtKey) {
    std::lock_guard<std::mutex> lk(g_Mutex);
    // Codes outside the table must be turned away before they index it.
    if (nVirtKey < 0 || nVirtKey > 255) return 0;
    bool down = g_Keys[(size_t)nVirtKey];
    // The generic keys are down when either side is.
    if (nVirtKey == VK_CONTROL) down = g_Keys[VK_LCONTROL] || g_Keys[VK_RCONTROL];
    if (nVirtKey == VK_SHIFT) down = g_Keys[VK_LSHIFT] || g_Keys[VK_RSHIFT];
    // The high bit makes the SHORT negative, so a caller may test either the sign or 0x8000. The
    // low toggle bit is never set.
    return down ? (SHORT)0x8000 : 0;
}

BOOL WINAPI GetCursorPos(LPPOINT p) {
    if (!p) return FALSE;
    std::lock_guard<std::mutex> lk(g_Mutex);
    *p = g_Cursor;
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT p) {
    if (!hWnd || !p) return FALSE;
    std::lock_guard<std::mutex> lk(g_Mutex);
    // With the client origin at (103, 122), where CreateHostWindow puts it, the screen point (113,
    // 132) becomes (10, 10).
    p->x -= hWnd->clientLeft;
    p->y -= hWnd->clientTop;
    return TRUE;
}

HWND WINAPI GetActiveWindow(void) {
    std::lock_guard<std::mutex> lk(g_Mutex);
    return g_Window && g_Window->active ? g_Window : nullptr;
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT r) {
    if (!hWnd || !r) return FALSE;
    std::lock_guard<std::mutex> lk(g_Mutex);
    // The caption adds height at the top only. An 800 by 600 client at (103, 122) gives left 100,
    // top 122 - 3 - 19 = 100, right 906 and bottom 725.
    r->left = hWnd->clientLeft - kFrameX;
    r->top = hWnd->clientTop - kFrameY - kCaption;
    r->right = hWnd->clientLeft + hWnd->clientWidth + kFrameX;
    r->bottom = hWnd->clientTop + hWnd->clientHeight + kFrameY;
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT r) {
    if (!hWnd || !r) return FALSE;
    std::lock_guard<std::mutex> lk(g_Mutex);
    *r = RECT{0, 0, hWnd->clientWidth, hWnd->clientHeight};
    return TRUE;
}

int WINAPI GetSystemMetrics(int nIndex) {
    switch (nIndex) {
        case SM_CXSCREEN: return kScreenW;
        case SM_CYSCREEN: return kScreenH;
        case SM_CYCAPTION: return kCaption;
        case SM_CXFIXEDFRAME: return kFrameX;
        case SM_CYFIXEDFRAME: return kFrameY;
    }
    return 0;
}

namespace qirplat {

HWND CreateHostWindow(int clientWidth, int clientHeight) {
    std::lock_guard<std::mutex> lk(g_Mutex);
    HWND w = new HWND__;
    w->clientWidth = clientWidth;
    w->clientHeight = clientHeight;
    // Placed as a window manager would place it: inside the screen, below a caption.
    w->clientLeft = 100 + kFrameX;
    w->clientTop = 100 + kFrameY + kCaption;
    // The newest window becomes the one GetActiveWindow reports; an earlier one stays allocated
    // until it is destroyed itself.
    g_Window = w;
    // Keys left down under an earlier window must not appear held in this one. The cursor keeps
    // its position.
    g_Keys.fill(false);
    return w;
}

void DestroyHostWindow(HWND hWnd) {
    std::lock_guard<std::mutex> lk(g_Mutex);
    // Cleared before the delete, so that GetActiveWindow cannot read a freed window. Destroying an
    // older window leaves the current one in place.
    if (g_Window == hWnd) g_Window = nullptr;
    delete hWnd;
}

void SetWindowScreenPos(HWND hWnd, int clientLeft, int clientTop) {
    std::lock_guard<std::mutex> lk(g_Mutex);
    hWnd->clientLeft = clientLeft;
    hWnd->clientTop = clientTop;
}

void SetCursorClientPos(HWND hWnd, int x, int y) {
    std::lock_guard<std::mutex> lk(g_Mutex);
    // Stored in screen coordinates, so moving the window later leaves the cursor where it is on
    // the screen and changes its client position.
    g_Cursor = POINT{x + hWnd->clientLeft, y + hWnd->clientTop};
}

void SetKeyDown(Key key, bool down) {
    std::lock_guard<std::mutex> lk(g_Mutex);
    // Only the left-hand Ctrl and Shift codes are written here; GetKeyState derives the generic
    // ones from them.
    g_Keys[(size_t)KeyCode(key)] = down;
}

void SetWindowActive(HWND hWnd, bool active) {
    std::lock_guard<std::mutex> lk(g_Mutex);
    hWnd->active = active;
}

}  // namespace qirplat
