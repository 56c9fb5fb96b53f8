// The demo run headless as qir-play runs it, brought to its busiest scene:
// the background, a character, the message window and its text, after the
// title's button.
#pragma once

#include "host/qir.h"
#include "platform/d3d9.h"
#include "platform/dsound/host_dsound.h"
#include "platform/host.h"
#include "player/frame.h"

class DemoHost {
public:
    // False when the demo did not start.
    bool Start() {
        qirplat::UseManualClock(1000);
        qirplat::SetAudioOutput(qirplat::AudioOutput::Null);
        m_Wnd = qirplat::CreateHostWindow();
        m_D3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        m_D3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_Wnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                            &m_Dev);
        if (!m_Dev || !qirInit(m_Wnd, m_Dev, QIR_DEMO_SCRIPT)) return false;
        m_Started = true;
        // The start button at frame 120, then the message comes on.
        for (int frame = 0; frame < 300; ++frame) {
            if (frame == 120) qirplat::SetCursorClientPos(m_Wnd, 400, 340);
            qirplat::SetKeyDown(qirplat::Key::LButton, frame == 120);
            Frame();
        }
        return true;
    }
    void Frame() {
        qirUpdate();
        qirplay::DrawHostFrame(m_Dev, qirDraw);
        qirplat::AdvanceClock(16);
    }
    ~DemoHost() {
        if (m_Started) qirUninit();
        if (m_Dev) m_Dev->Release();
        if (m_D3d) m_D3d->Release();
        if (m_Wnd) qirplat::DestroyHostWindow(m_Wnd);
        qirplat::UseRealClock();
    }

private:
    HWND m_Wnd = nullptr;
    IDirect3D9* m_D3d = nullptr;
    IDirect3DDevice9* m_Dev = nullptr;
    bool m_Started = false;
};
