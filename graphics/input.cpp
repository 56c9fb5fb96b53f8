#include "graphics/input.h"

#include "host/globals.h"

CInput g_Input;

const int g_KeyCodes[8] = {VK_LBUTTON, VK_RBUTTON, VK_RETURN, VK_SPACE, VK_LCONTROL, VK_LSHIFT, 0x5A, 0x58};

CInput::CInput() : m_State{}, m_Cursor{0, 0}, m_Consumed{} {}

void CInput::Update() {
    POINT p;
    if (GetCursorPos(&p)) {
        ScreenToClient(g_hWnd, &p);
        m_Cursor = p;
    }
    if (GetActiveWindow() != g_hWnd) {
        for (int i = 0; i < 8; ++i) {
            m_State[i] = 0;
            m_Consumed[i] = false;
        }
        return;
    }
    for (int i = 0; i < 8; ++i) {
        int down = GetKeyState(g_KeyCodes[i]) < 0 ? 1 : 0;
        if (m_Consumed[i]) {
            // A used-up press stays used up while the key is held.
            if (down) {
                m_State[i] = 3;
                continue;
            }
            m_Consumed[i] = false;
            m_State[i] = 2;
            continue;
        }
        m_State[i] = (m_State[i] & 1) * 2 + down;
    }
}

void CInput::ClearKey(int key) {
    if (key < 0 || key > 7) return;
    // Only a key still down can be pressed again; remember that this press is spent.
    if (m_State[key] & 1) m_Consumed[key] = true;
    m_State[key] = 0;
}
