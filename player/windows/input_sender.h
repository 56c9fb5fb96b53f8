// --input events as real input of the system: SendInput, as a user's mouse
// and keys arrive, so the engine sees them through GetKeyState and
// GetCursorPos. Time counts in frames: one per frame of the loop, and one per
// frame time while the engine holds the thread in a loop of its own (a
// message box, a movie), so that input reaches those too.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "player/input_script.h"

namespace qirwin {

class InputSender {
public:
    // lastFrame: with --frames, input time past it posts a quit message, so
    // a box or a movie that nobody closes still ends the run (-1: never).
    // onFullScreen: what a fullscreen event does (as Alt+Enter).
    InputSender(std::vector<qirplay::InputEvent> events, HWND hwnd, int frameMs, long lastFrame,
                std::function<void()> onFullScreen);
    ~InputSender();
    InputSender(const InputSender&) = delete;
    InputSender& operator=(const InputSender&) = delete;

    // Before a frame's update: one frame of time, its events sent, and the
    // thread's messages pumped until the input has arrived. False when a
    // quit message came.
    bool NextFrame();

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
    void Step();
    void Send(const qirplay::InputEvent& e);
    bool Arrived() const;
    HWND FocusTarget(bool on);

    std::vector<qirplay::InputEvent> m_Events;
    size_t m_Next = 0;
    long m_Now = -1;
    long m_LastFrame;
    bool m_QuitPosted = false;
    HWND m_Hwnd;
    std::function<void()> m_OnFullScreen;
    HWND m_Elsewhere = nullptr;  // the window that holds the focus while it is off
    UINT_PTR m_Timer = 0;
    // What the input sent so far should have made of the key and cursor state.
    bool m_Keys[8] = {};
    bool m_KeysTouched[8] = {};
    POINT m_Cursor{};
    bool m_CursorTouched = false;
    HWND m_Active = nullptr;  // null until a focus event
};

// Takes the thread's waiting messages; false on a quit message. The input
// timer is left to the engine's own loops.
bool PumpMessages();

}  // namespace qirwin
