/*
 * Replays a list of input events against the clock, remembering the position reached so that no
 * event is applied twice.
 */
#include "player/input_feeder.h"

namespace qirplay {

void InputFeeder::ApplyUpTo(DWORD now) {
    // Stops at the first event not yet due, so the list must be sorted by frame. At 16 ms a frame,
    // frame 3 is due at 1048.
    while (m_Next < m_Events.size() && 1000 + (int64_t)m_Events[m_Next].frame * m_FrameMs <= (int64_t)now) {
        const InputEvent& e = m_Events[m_Next++];
        switch (e.kind) {
            case InputEvent::Kind::Move: qirplat::SetCursorClientPos(m_Hwnd, e.x, e.y); break;
            case InputEvent::Kind::Down: qirplat::SetKeyDown(e.key, true); break;
            case InputEvent::Kind::Up: qirplat::SetKeyDown(e.key, false); break;
            case InputEvent::Kind::Focus: qirplat::SetWindowActive(m_Hwnd, e.on); break;
            case InputEvent::Kind::FullScreen:
                if (m_OnFullScreen) m_OnFullScreen();
                break;
        }
    }
}

}  // namespace qirplay
