/*
 * Plays scripted input into the window through the system and pumps the thread's messages. Time is
 * a frame counter that Step advances: NextFrame calls it once a frame, and a thread timer calls it
 * whenever some other loop dispatches that timer. Both take events from the same position in the
 * list. Send notes the state each event should lead to, and NextFrame pumps until Arrived sees
 * that state or the wait runs out.
 */
#include "player/windows/input_sender.h"

#include <string>

#include "player/windows/box_log.h"

namespace qirwin {

namespace {

// The timer callback gets no pointer of the caller's, so OnTimer finds the sender here. That
// allows one sender at a time.
InputSender* g_Sender = nullptr;

// In the order of qirplat::Key.
const WORD kVirtualKeys[8] = {VK_LBUTTON, VK_RBUTTON, VK_RETURN, VK_SPACE, VK_LCONTROL, VK_LSHIFT, 'Z', 'X'};

void SendKey(int key, bool down) {
    INPUT in{};
    WORD vk = kVirtualKeys[key];
    if (vk == VK_LBUTTON || vk == VK_RBUTTON) {
        in.type = INPUT_MOUSE;
        if (vk == VK_LBUTTON)
            in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
        else
            in.mi.dwFlags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
    } else {
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.wScan = (WORD)MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
        in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    }
    SendInput(1, &in, sizeof in);
}

void SendMove(POINT screen) {
    // Absolute moves are in 65536ths of the primary screen.
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    INPUT in{};
    in.type = INPUT_MOUSE;
    // Rounded up, so that scaling back with truncation gives the same pixel. On a screen 1920
    // wide, x = 100 becomes 3414, which scales back to 100; rounded down it would be 3413 and
    // pixel 99.
    in.mi.dx = (LONG)(((int64_t)screen.x * 65536 + cx - 1) / cx);
    in.mi.dy = (LONG)(((int64_t)screen.y * 65536 + cy - 1) / cy);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof in);
}

}  // namespace

bool PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // The quit message has been removed from the queue and is not posted again, so a caller
        // must stop on the first false.
        if (msg.message == WM_QUIT) return false;
        if (msg.message == WM_TIMER && msg.hwnd == nullptr) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

InputSender::InputSender(std::vector<qirplay::InputEvent> events, HWND hwnd, int frameMs, long lastFrame,
                         std::function<void()> onFullScreen)
    : m_Events(std::move(events)), m_LastFrame(lastFrame), m_Hwnd(hwnd), m_OnFullScreen(std::move(onFullScreen)) {
    g_Sender = this;
    m_Timer = SetTimer(nullptr, 0, (UINT)frameMs, OnTimer);
}

InputSender::~InputSender() {
    if (m_Timer) KillTimer(nullptr, m_Timer);
    if (m_Elsewhere) DestroyWindow(m_Elsewhere);
    g_Sender = nullptr;
}

// Only the engine's loops dispatch the timer: the frame loop's pump skips it.
void CALLBACK InputSender::OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (g_Sender) g_Sender->Step();
}

void InputSender::Step() {
    ++m_Now;
    while (m_Next < m_Events.size() && m_Events[m_Next].frame <= m_Now) Send(m_Events[m_Next++]);
    // The count starts at -1, so the first step is frame 0. With --frames 3 the frame loop itself
    // uses 0 to 2; the count reaches 3 only when timer ticks have added to it.
    if (m_LastFrame >= 0 && m_Now >= m_LastFrame && !m_QuitPosted) {
        m_QuitPosted = true;
        PostQuitMessage(0);
    }
}

void InputSender::Send(const qirplay::InputEvent& e) {
    using Kind = qirplay::InputEvent::Kind;
    switch (e.kind) {
        case Kind::Move: {
            POINT p{e.x, e.y};
            ClientToScreen(m_Hwnd, &p);
            SendMove(p);
            m_Cursor = p;
            m_CursorTouched = true;
            break;
        }
        case Kind::Down:
        case Kind::Up: {
            int key = (int)e.key;
            SendKey(key, e.kind == Kind::Down);
            m_Keys[key] = e.kind == Kind::Down;
            m_KeysTouched[key] = true;
            break;
        }
        case Kind::Focus: {
            HWND target = FocusTarget(e.on);
            SetForegroundWindow(target);
            SetActiveWindow(target);
            m_Active = target;
            break;
        }
        case Kind::FullScreen:
            if (m_OnFullScreen) m_OnFullScreen();
            break;
    }
}

// The window for focus off is made at first need, by this thread, so that GetActiveWindow can
// report it to Arrived.
HWND InputSender::FocusTarget(bool on) {
    if (on) return m_Hwnd;
    if (!m_Elsewhere)
        m_Elsewhere = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
    return m_Elsewhere;
}

// Compares only what a sent event has touched, so a key the script has not used cannot hold up a
// frame.
bool InputSender::Arrived() const {
    for (int k = 0; k < 8; ++k)
        if (m_KeysTouched[k] && (GetKeyState(kVirtualKeys[k]) < 0) != m_Keys[k]) return false;
    POINT p;
    if (m_CursorTouched && (!GetCursorPos(&p) || p.x != m_Cursor.x || p.y != m_Cursor.y)) return false;
    return !m_Active || GetActiveWindow() == m_Active;
}

bool InputSender::NextFrame() {
    size_t before = m_Next;
    Step();
    if (!PumpMessages()) return false;
    if (m_Next == before) return true;
    // The system delivers SendInput's input a moment later; the key state
    // follows as the thread takes its messages.
    DWORD start = GetTickCount();
    while (!Arrived()) {
        if (GetTickCount() - start > 1000 && m_CursorTouched) {
            // An absolute move can land a pixel off on some screen sizes.
            SetCursorPos(m_Cursor.x, m_Cursor.y);
            // From here the cursor is not compared until the next move event. Keys and focus get
            // one more second; after that the frame goes on with a report.
            m_CursorTouched = false;
            start = GetTickCount();
        } else if (GetTickCount() - start > 1000) {
            Report("qir-play: input of frame " + std::to_string(m_Now) + " did not arrive (is the window in front?)");
            break;
        }
        // The 5 ms limit makes Arrived run again even when no message wakes the thread.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        if (!PumpMessages()) return false;
    }
    return true;
}

}  // namespace qirwin
