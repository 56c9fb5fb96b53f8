// The players' input script: one event a line, "FRAME EVENT ARGS".
//   move X Y | down KEY | up KEY | click X Y | focus on|off | fullscreen
// KEY: lbutton rbutton enter space lctrl lshift z x. '#' starts a comment.
// fullscreen does what Alt+Enter does.
#pragma once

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

// The events of the input file at path.
bool ReadInputScript(const std::string& path, std::vector<InputEvent>& out, std::string& error);

}  // namespace qirplay
