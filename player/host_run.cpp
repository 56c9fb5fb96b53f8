#include "player/host_run.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "host/qir.h"
#include "platform/d3d9.h"
#include "platform/d3d9/host_d3d9.h"
#include "platform/dshow/host_dshow.h"
#include "platform/host.h"
#include "player/audio.h"
#include "player/frame.h"
#include "player/input_feeder.h"
#include "player/png_out.h"
#include "player/window.h"
#include "script/data.h"

namespace qirplay {

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

struct Device {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS params{};
    ~Device() {
        if (device) device->Release();
        if (d3d) d3d->Release();
    }
    bool Create(HWND hwnd) {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!d3d) return false;
        params.Windowed = TRUE;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.BackBufferFormat = D3DFMT_A8R8G8B8;
        params.BackBufferWidth = kWidth;
        params.BackBufferHeight = kHeight;
        params.hDeviceWindow = hwnd;
        if (SUCCEEDED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                        &params, &device)))
            return true;
        std::fprintf(stderr, "qir-play: cannot create the device\n");
        return false;
    }
};

bool WriteShot(IDirect3DDevice9* dev, const std::string& path) {
    qirplat::Pixels px;
    if (!qirplat::ReadFrontBuffer(dev, px)) return false;
    return WritePng(path, reinterpret_cast<const uint8_t*>(px.argb.data()), px.width, px.height, px.width * 4);
}

// One frame of the game, drawn, and its shots written: kExitOk to go on, or
// the status to end with.
int RunFrame(IDirect3DDevice9* dev, const ShotsByFrame& shots, long frame) {
    bool ok = qirUpdate();
    DrawHostFrame(dev, qirDraw);
    for (const std::string& path : shots.At(frame))
        if (!WriteShot(dev, path)) {
            std::fprintf(stderr, "qir-play: cannot write the shot %s\n", path.c_str());
            return kExitShotFailed;
        }
    return ok ? kExitOk : kExitRunTimeError;
}

// A change of display mode resets the device, as it does on Windows: the
// engine lets go of what lives in video memory, the device is reset and the
// engine makes it again. Returns the status to end with, or kExitOk.
int ResetDevice(Device& dev) {
    qirReset();
    if (FAILED(dev.device->Reset(&dev.params))) {
        std::fprintf(stderr, "qir-play: the device could not be reset\n");
        return kExitRunTimeError;
    }
    try {
        qirRestore();
    } catch (CExecException& e) {
        // As qirUpdate does with its own errors: shown, then the end.
        e.Show();
        return kExitRunTimeError;
    }
    return kExitOk;
}

bool QuitPosted() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) return true;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return false;
}

std::string ToEngineText(const std::string& utf8) { return qirplat::Utf8ToCp932(utf8); }

// A box on standard error is one line, also when its text has
// several ("%s\nはオープンできません").
int BoxToStderr(HWND, const std::string& text, const std::string& caption, UINT) {
    std::string line = "[" + caption + "] ";
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        line += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return IDOK;
}

int RunHeadless(const Options& opt, std::vector<InputEvent> events) {
    qirplat::UseManualClock(1000);
    qirplat::SetMessageBoxSink(BoxToStderr);
    HWND hwnd = qirplat::CreateHostWindow(kWidth, kHeight);
    int status = kExitOk;
    {
        Device dev;
        if (!dev.Create(hwnd)) {
            qirplat::DestroyHostWindow(hwnd);
            return kExitInitFailed;
        }
        Audio audio(qirplat::AudioOutput::Null, opt.audioOut);
        // With no display mode to change, full screen is the device reset alone.
        bool reset = false;
        InputFeeder feeder(std::move(events), hwnd, opt.frameMs, [&] { reset = true; });
        // Input and the end of the run follow the clock, also while a movie's
        // loop inside an update moves it.
        bool quitPosted = false;
        const int64_t end = opt.frames ? 1000 + (int64_t)*opt.frames * opt.frameMs : INT64_MAX;
        int listener = qirplat::AddClockListener([&](DWORD now) {
            feeder.ApplyUpTo(now);
            if (!quitPosted && (int64_t)now >= end) {
                quitPosted = true;
                PostQuitMessage(0);
            }
        });
        feeder.ApplyUpTo(timeGetTime());
        const ShotsByFrame shots(opt.shots);

        if (!qirInit(hwnd, dev.device, ToEngineText(opt.script).c_str())) {
            status = kExitInitFailed;
        } else {
            // A quit posted while qirInit ran ends the game before its first frame.
            bool quit = QuitPosted();
            for (long frame = 0; !quit && (!opt.frames || frame < *opt.frames); ++frame) {
                feeder.ApplyUpTo(timeGetTime());
                if (reset) {
                    reset = false;
                    if ((status = ResetDevice(dev)) != kExitOk) break;
                }
                if ((status = RunFrame(dev.device, shots, frame)) != kExitOk || QuitPosted()) break;
                qirplat::AdvanceClock((DWORD)opt.frameMs);
            }
        }
        qirUninit();
        qirplat::RemoveClockListener(listener);
        audio.Finish();
    }
    qirplat::DestroyHostWindow(hwnd);
    qirplat::SetMessageBoxSink(nullptr);
    qirplat::UseRealClock();
    return status;
}

// ---- In a window ------------------------------------------------------

int RunWindowed(const Options& opt, std::vector<InputEvent> events) {
    Window win;
    if (!win.Open(kWidth, kHeight)) {
        std::fprintf(stderr, "qir-play: cannot open a window (%s); --headless runs without one\n", SDL_GetError());
        return kExitInitFailed;
    }
    HWND hwnd = qirplat::CreateHostWindow(kWidth, kHeight);
    int status = kExitOk;
    {
        Device dev;
        if (!dev.Create(hwnd)) {
            qirplat::DestroyHostWindow(hwnd);
            return kExitInitFailed;
        }
        Audio audio(qirplat::AudioOutput::Auto, opt.audioOut);
        // Events of --input come before the update of their frame, as headless.
        bool windowOpen = true, toggle = false;
        InputFeeder feeder(std::move(events), hwnd, opt.frameMs, [&] { toggle = true; });
        const ShotsByFrame shots(opt.shots);
        qirplat::SetPresentSink(dev.device,
                                [&](HWND, const uint8_t* px, int w, int h, int pitch) { win.Show(px, w, h, pitch); });
        // Every box also goes to standard error, where a terminal or a log keeps it.
        qirplat::SetMessageBoxSink([&](HWND hwnd, const std::string& text, const std::string& caption, UINT type) {
            BoxToStderr(hwnd, text, caption, type);
            // A box must be seen to be closed: full screen would hide it.
            if (win.FullScreen()) win.ToggleFullScreen();
            Uint32 flags = (type & MB_ICONERROR) == MB_ICONERROR ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
            SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), win.Sdl());
            return IDOK;
        });
        // A message loop inside the engine (a movie) still gets the window's
        // input, as Windows delivers it to whoever pumps.
        qirplat::SetMessagePumpHook([&] {
            if (!win.Pump(hwnd, toggle)) {
                windowOpen = false;
                PostQuitMessage(0);
            }
            win.ShowVideo(hwnd);
        });
        if (!qirInit(hwnd, dev.device, ToEngineText(opt.script).c_str())) {
            status = kExitInitFailed;
        } else {
            DWORD nextFrame = timeGetTime();
            bool quit = QuitPosted();
            for (long frame = 0; !quit && windowOpen && (!opt.frames || frame < *opt.frames); ++frame) {
                if (!win.Pump(hwnd, toggle)) break;
                feeder.ApplyUpTo((DWORD)(1000 + (int64_t)frame * opt.frameMs));
                if (toggle) {
                    toggle = false;
                    win.ToggleFullScreen();
                    if ((status = ResetDevice(dev)) != kExitOk) break;
                }
                if ((status = RunFrame(dev.device, shots, frame)) != kExitOk || QuitPosted()) break;
                // Without a vertical sync to wait on, keep to the frame time.
                DWORD now = timeGetTime();
                if ((int32_t)(nextFrame - now) > 0) Sleep(nextFrame - now);
                nextFrame = std::max<DWORD>(nextFrame, now) + (DWORD)opt.frameMs;
            }
        }
        qirUninit();
        audio.Finish();
        qirplat::SetMessagePumpHook(nullptr);
        qirplat::SetMessageBoxSink(nullptr);
        qirplat::SetPresentSink(dev.device, nullptr);
    }
    qirplat::DestroyHostWindow(hwnd);
    return status;
}

}  // namespace

std::string BundledDemoPath(const char* argv0) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path self = fs::canonical("/proc/self/exe", ec);
    if (ec) self = fs::absolute(argv0);
    // build/player/qir-play -> build/examples/demo/demo.qsc; PREFIX/bin/qir-play ->
    // PREFIX/share/qir/demo/demo.qsc once installed.
    for (fs::path p : {self.parent_path().parent_path() / "examples" / "demo" / "demo.qsc",
                       self.parent_path().parent_path() / "share" / "qir" / "demo" / "demo.qsc",
                       self.parent_path() / "demo" / "demo.qsc"})
        if (fs::exists(p, ec)) return p.string();
    return (self.parent_path().parent_path() / "examples" / "demo" / "demo.qsc").string();
}

int Run(const Options& opt, std::vector<InputEvent> events) {
    return opt.headless ? RunHeadless(opt, std::move(events)) : RunWindowed(opt, std::move(events));
}

}  // namespace qirplay
