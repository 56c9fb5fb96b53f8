// The mouse and key state, polled once per frame from the host's window.
#pragma once

#include "platform/win32.h"

class CInput {
public:
    CInput();
    void Update();
    void ClearKey(int key);

    // Per key: bit 0 down at this update, bit 1 down at the previous one.
    // 0 up, 1 pressed in this frame, 2 released in this frame, 3 held.
    int m_State[8];
    POINT m_Cursor;

private:
    // Keys whose press a consumer has used up: they read as held, not as a
    // new press, until they are released.
    bool m_Consumed[8];
};

extern CInput g_Input;
extern const int g_KeyCodes[8];
