// One headless frame of the demo's busiest scene, as qir-play runs it:
// qirUpdate, the scene with qirDraw, Present. The scene: the background, a
// character, the message window and its text, after the title's button.
#include <benchmark/benchmark.h>

#include "host/qir.h"
#include "platform/d3d9.h"
#include "platform/dsound/host_dsound.h"
#include "platform/host.h"
#include "player/frame.h"

namespace {

void BM_DemoFrame(benchmark::State& state) {
    qirplat::UseManualClock(1000);
    qirplat::SetAudioOutput(qirplat::AudioOutput::Null);
    HWND hwnd = qirplat::CreateHostWindow();
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    IDirect3DDevice9* dev = nullptr;
    d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev);
    if (!dev || !qirInit(hwnd, dev, QIR_DEMO_SCRIPT)) {
        state.SkipWithError("the demo did not start");
        return;
    }
    // To the scene: the start button at frame 120, then the message comes on.
    for (int frame = 0; frame < 300; ++frame) {
        if (frame == 120) qirplat::SetCursorClientPos(hwnd, 400, 340);
        qirplat::SetKeyDown(qirplat::Key::LButton, frame == 120);
        qirUpdate();
        qirplay::DrawHostFrame(dev, qirDraw);
        qirplat::AdvanceClock(16);
    }
    for (auto _ : state) {
        qirUpdate();
        qirplay::DrawHostFrame(dev, qirDraw);
        qirplat::AdvanceClock(16);
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    qirUninit();
    dev->Release();
    d3d->Release();
    qirplat::DestroyHostWindow(hwnd);
    qirplat::UseRealClock();
}

BENCHMARK(BM_DemoFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
