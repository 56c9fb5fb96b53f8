// The smallest host of the engine, built outside the tree against the
// installed library:
//   c++ -std=c++20 tiny_host.cpp $(pkg-config --cflags --libs qir)
// It runs a compiled script headless for a number of frames on the platform
// layer's window and software device, and prints the colour of the screen's
// centre. A host with a window of its own shows the device's front buffer
// (qirplat::SetPresentSink) and feeds its input to the window system.
#include <cstdio>
#include <cstdlib>

#include "host/qir.h"
#include "platform/d3d9.h"
#include "platform/d3d9/host_d3d9.h"
#include "platform/dsound/host_dsound.h"
#include "platform/host.h"
#include "script/data.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tiny_host SCRIPT.qsc FRAMES\n");
        return 2;
    }
    qirplat::UseManualClock(1000);
    qirplat::SetAudioOutput(qirplat::AudioOutput::Null);
    qirplat::SetMessageBoxSink([](HWND, const std::string& text, const std::string& caption, UINT) {
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
        return IDOK;
    });
    HWND window = qirplat::CreateHostWindow(800, 600);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferWidth = 800;
    pp.BackBufferHeight = 600;
    IDirect3DDevice9* device = nullptr;
    if (!d3d || FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                         D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device)))
        return 1;
    int status = 0;
    if (!qirInit(window, device, argv[1])) {
        status = 1;
    } else {
        try {
            for (int frame = 0, frames = std::atoi(argv[2]); frame < frames; ++frame) {
                if (!qirUpdate()) {
                    status = 3;
                    break;
                }
                device->BeginScene();
                device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
                device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
                device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
                device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
                device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
                device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
                qirDraw();
                device->EndScene();
                device->Present(nullptr, nullptr, nullptr, nullptr);
                MSG msg;
                if (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) break;
                qirplat::AdvanceClock(16);
            }
            // Between frames a host may save; an error there reaches it.
            qirSave("tiny_host.sav");
        } catch (CExecException& e) {
            std::fprintf(stderr, "run-time error: %s\n", e.m_Message);
            status = 3;
        }
        qirplat::Pixels shown;
        if (qirplat::ReadFrontBuffer(device, shown)) std::printf("%08X\n", (unsigned)shown.At(400, 300));
    }
    qirUninit();
    device->Release();
    d3d->Release();
    qirplat::DestroyHostWindow(window);
    return status;
}
