// Feeds --input events into the layer's window system as their time comes.
#pragma once

#include <functional>
#include <vector>

#include "player/input_script.h"

namespace qirplay {

// Feeds the events into the window system as their time comes: each frame's
// events apply at 1000 + FRAME x frame-ms on the clock.
class InputFeeder {
public:
    InputFeeder(std::vector<InputEvent> events, HWND hwnd, int frameMs, std::function<void()> onFullScreen = {})
        : m_Events(std::move(events)), m_Hwnd(hwnd), m_FrameMs(frameMs), m_OnFullScreen(std::move(onFullScreen)) {}
    void ApplyUpTo(DWORD now);

private:
    std::vector<InputEvent> m_Events;
    size_t m_Next = 0;
    HWND m_Hwnd;
    int m_FrameMs;
    std::function<void()> m_OnFullScreen;
};

}  // namespace qirplay
