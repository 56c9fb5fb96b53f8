// The player's input script: one event a line, "FRAME EVENT ARGS".
//   move X Y | down KEY | up KEY | click X Y | focus on|off | fullscreen
// KEY: lbutton rbutton enter space lctrl lshift z x. '#' starts a comment.
// fullscreen does what Alt+Enter does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace qirplay {

struct InputEvent {
    enum class Kind { Move, Down, Up, Focus, FullScreen };
    long frame;
    Kind kind;
    int x = 0, y = 0;
    qirplat::Key key = qirplat::Key::LButton;
    bool on = false;
};

// Events sorted by frame (stable: a line's events keep their order). A click
// becomes move and down at its frame and up at the next.
bool ParseInputScript(const std::string& text, std::vector<InputEvent>& out, std::string& error);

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
