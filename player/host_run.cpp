#include "player/host_run.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "host/qir.h"
#include "platform/d3d9.h"
#include "platform/d3d9/host_d3d9.h"
#include "platform/dshow/host_dshow.h"
#include "platform/host.h"
#include "player/audio.h"
#include "player/frame.h"
#include "player/png_out.h"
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

// A headless box is one line on standard error, also when its text has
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
        InputFeeder feeder(std::move(events), hwnd, opt.frameMs);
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
        std::map<long, std::vector<std::string>> shots;
        for (auto& s : opt.shots) shots[s.frame].push_back(s.path);

        if (!qirInit(hwnd, dev.device, ToEngineText(opt.script).c_str())) {
            status = kExitInitFailed;
        } else {
            // A quit posted while qirInit ran ends the game before its first frame.
            bool quit = QuitPosted();
            for (long frame = 0; !quit && (!opt.frames || frame < *opt.frames); ++frame) {
                feeder.ApplyUpTo(timeGetTime());
                bool ok = qirUpdate();
                DrawHostFrame(dev.device, qirDraw);
                for (auto& path : shots[frame])
                    if (!WriteShot(dev.device, path)) std::fprintf(stderr, "qir-play: cannot write %s\n", path.c_str());
                if (!ok) {
                    status = kExitRunTimeError;
                    break;
                }
                if (QuitPosted()) break;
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

class Window {
public:
    bool Open() {
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
        m_Window = SDL_CreateWindow("QIR", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                                    SDL_WINDOW_RESIZABLE);
        if (!m_Window) return false;
        m_Renderer = SDL_CreateRenderer(m_Window, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!m_Renderer) m_Renderer = SDL_CreateRenderer(m_Window, -1, SDL_RENDERER_SOFTWARE);
        if (!m_Renderer) return false;
        SDL_RenderSetLogicalSize(m_Renderer, kWidth, kHeight);  // aspect kept on resize
        m_Texture =
            SDL_CreateTexture(m_Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
        return m_Texture != nullptr;
    }
    ~Window() {
        if (m_Video) SDL_DestroyTexture(m_Video);
        if (m_Texture) SDL_DestroyTexture(m_Texture);
        if (m_Renderer) SDL_DestroyRenderer(m_Renderer);
        if (m_Window) SDL_DestroyWindow(m_Window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
    SDL_Window* Sdl() const { return m_Window; }

    void Show(const uint8_t* bgra, int width, int height, int pitch) {
        SDL_UpdateTexture(m_Texture, nullptr, bgra, pitch);
        m_Size = {0, 0, width, height};
        Redraw();
    }

    // A movie's video window stands over the picture while it is shown; its
    // pictures stay its own and never reach the device's front buffer.
    void ShowVideo(HWND hwnd) {
        qirplat::VideoWindowState v;
        bool shown = qirplat::GetVideoWindowState(hwnd, v, true, m_VideoSerial) && v.visible;
        if (!shown) {
            if (m_VideoShown) {
                m_VideoShown = false;
                m_VideoSerial = 0;
                Redraw();
            }
            return;
        }
        if (m_VideoShown && v.serial == m_VideoSerial) return;  // nothing new
        int w = v.rect.right - v.rect.left, h = v.rect.bottom - v.rect.top;
        if (w <= 0 || h <= 0 || v.picture.width != w || v.picture.height != h) return;
        if (!m_Video || m_VideoW != w || m_VideoH != h) {
            if (m_Video) SDL_DestroyTexture(m_Video);
            m_Video = SDL_CreateTexture(m_Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
            m_VideoW = w;
            m_VideoH = h;
        }
        if (!m_Video) return;
        SDL_UpdateTexture(m_Video, nullptr, v.picture.argb.data(), w * 4);
        m_VideoRect = {v.rect.left, v.rect.top, w, h};
        m_VideoSerial = v.serial;
        m_VideoShown = true;
        Redraw();
    }

    void Redraw() {
        SDL_RenderClear(m_Renderer);
        SDL_RenderCopy(m_Renderer, m_Texture, nullptr, &m_Size);
        if (m_VideoShown && m_Video) SDL_RenderCopy(m_Renderer, m_Video, nullptr, &m_VideoRect);
        SDL_RenderPresent(m_Renderer);
    }

    // Feeds SDL's events into the window system. Returns false when the
    // window was closed; sets toggleFullScreen on Alt+Enter.
    bool Pump(HWND hwnd, bool& toggleFullScreen) {
        SDL_Event e;
        bool open = true;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
                case SDL_QUIT: open = false; break;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) qirplat::SetWindowActive(hwnd, true);
                    if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) qirplat::SetWindowActive(hwnd, false);
                    break;
                case SDL_MOUSEMOTION: qirplat::SetCursorClientPos(hwnd, e.motion.x, e.motion.y); break;
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP: {
                    qirplat::SetCursorClientPos(hwnd, e.button.x, e.button.y);
                    bool down = e.type == SDL_MOUSEBUTTONDOWN;
                    if (e.button.button == SDL_BUTTON_LEFT) qirplat::SetKeyDown(qirplat::Key::LButton, down);
                    if (e.button.button == SDL_BUTTON_RIGHT) qirplat::SetKeyDown(qirplat::Key::RButton, down);
                    break;
                }
                case SDL_KEYDOWN:
                case SDL_KEYUP: {
                    bool down = e.type == SDL_KEYDOWN;
                    SDL_Keycode k = e.key.keysym.sym;
                    if (down && k == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT)) {
                        toggleFullScreen = true;
                        break;
                    }
                    static const std::map<SDL_Keycode, qirplat::Key> keys = {
                        {SDLK_RETURN, qirplat::Key::Enter},  {SDLK_KP_ENTER, qirplat::Key::Enter},
                        {SDLK_SPACE, qirplat::Key::Space},   {SDLK_LCTRL, qirplat::Key::LCtrl},
                        {SDLK_LSHIFT, qirplat::Key::LShift}, {SDLK_z, qirplat::Key::Z},
                        {SDLK_x, qirplat::Key::X},
                    };
                    auto it = keys.find(k);
                    if (it != keys.end()) qirplat::SetKeyDown(it->second, down);
                    break;
                }
            }
        }
        return open;
    }

    void ToggleFullScreen() {
        m_FullScreen = !m_FullScreen;
        SDL_SetWindowFullscreen(m_Window, m_FullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }

private:
    SDL_Window* m_Window = nullptr;
    SDL_Renderer* m_Renderer = nullptr;
    SDL_Texture* m_Texture = nullptr;
    SDL_Rect m_Size{0, 0, kWidth, kHeight};
    SDL_Texture* m_Video = nullptr;
    int m_VideoW = 0, m_VideoH = 0;
    SDL_Rect m_VideoRect{};
    uint64_t m_VideoSerial = 0;
    bool m_VideoShown = false;
    bool m_FullScreen = false;
};

int RunWindowed(const Options& opt, std::vector<InputEvent> events) {
    Window win;
    if (!win.Open()) {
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
        InputFeeder feeder(std::move(events), hwnd, opt.frameMs);
        qirplat::SetPresentSink(dev.device,
                                [&](HWND, const uint8_t* px, int w, int h, int pitch) { win.Show(px, w, h, pitch); });
        qirplat::SetMessageBoxSink([&](HWND, const std::string& text, const std::string& caption, UINT type) {
            Uint32 flags = (type & MB_ICONERROR) == MB_ICONERROR ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
            SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), win.Sdl());
            return IDOK;
        });
        // A message loop inside the engine (a movie) still gets the window's
        // input, as Windows delivers it to whoever pumps.
        bool windowOpen = true, toggle = false;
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
                    // A change of display mode resets the device, as it does on Windows.
                    toggle = false;
                    win.ToggleFullScreen();
                    qirReset();
                    if (FAILED(dev.device->Reset(&dev.params))) {
                        std::fprintf(stderr, "qir-play: the device could not be reset\n");
                        status = kExitRunTimeError;
                        break;
                    }
                    try {
                        qirRestore();
                    } catch (CExecException& e) {
                        // As qirUpdate does with its own errors: shown, then the end.
                        e.Show();
                        status = kExitRunTimeError;
                        break;
                    }
                }
                bool ok = qirUpdate();
                DrawHostFrame(dev.device, qirDraw);
                for (auto& s : opt.shots)
                    if (s.frame == frame) WriteShot(dev.device, s.path);
                if (!ok) {
                    status = kExitRunTimeError;
                    break;
                }
                if (QuitPosted()) break;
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
    // build/player/qir-play -> build/examples/demo/demo.qsc
    for (fs::path p : {self.parent_path().parent_path() / "examples" / "demo" / "demo.qsc",
                       self.parent_path() / "demo" / "demo.qsc"})
        if (fs::exists(p, ec)) return p.string();
    return (self.parent_path().parent_path() / "examples" / "demo" / "demo.qsc").string();
}

int Run(const Options& opt, std::vector<InputEvent> events) {
    return opt.headless ? RunHeadless(opt, std::move(events)) : RunWindowed(opt, std::move(events));
}

}  // namespace qirplay
