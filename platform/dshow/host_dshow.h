// What a host (the player, a test) uses around the DirectShow filter graph
// beyond the Windows interface: where a movie's video window stands and what
// it shows, so that a host in a window can draw it over its own picture while
// the engine's movie loop pumps messages. The engine never includes this.
#pragma once

#include <cstdint>

#include "platform/d3d9/host_d3d9.h"
#include "platform/dshow.h"

namespace qirplat {

struct VideoWindowState {
    // Shown: the graph rendered a video stream and the window was made
    // visible (put_Visible, put_WindowState, or AutoShow when the graph ran).
    bool visible = false;
    HWND owner = nullptr;  // put_Owner's window; null when it has none
    LONG style = 0;        // put_WindowStyle's style
    // In the owner's client coordinates (SetWindowPosition's rectangle for a
    // WS_CHILD window; a window without WS_CHILD is placed on the screen and
    // converted). Until SetWindowPosition it is the movie's own size at 0, 0.
    RECT rect{};
    // Changes each time the window's picture changes (a new frame, a new
    // size); 0 before the graph has shown any frame.
    uint64_t serial = 0;
    // The picture scaled to the rectangle's size, opaque; black before the
    // first frame; the last frame stays after the movie has run out. Only
    // filled when asked for and when serial differs from knownSerial.
    Pixels picture;
};

// The video window of the newest live graph with one (of that owner when
// owner is not null). False when there is none: no graph, or a graph without
// video (nothing rendered, or a sound-only file).
bool GetVideoWindowState(HWND owner, VideoWindowState& out, bool withPicture = true, uint64_t knownSerial = 0);

}  // namespace qirplat
