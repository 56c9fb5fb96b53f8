/*
 * Draws the picture and a movie through an SDL renderer and turns SDL events into calls on the
 * platform layer. Show and ShowVideo each load their own texture and then call Redraw, which
 * clears the output, draws the picture, puts the movie over it and presents. Place computes where
 * the picture lies, and both drawing and mouse mapping use it, so a click lands on what is seen
 * there. Open must have succeeded before the other methods are used.
 */
#include "player/window.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/dshow/host_dshow.h"
#include "platform/host.h"

namespace qirplay {

// Goes from textures to renderer to window, since each depends on the next. The tests let this
// also clean up after an Open that stopped halfway.
Window::~Window() {
    if (m_Video) SDL_DestroyTexture(m_Video);
    if (m_Texture) SDL_DestroyTexture(m_Texture);
    if (m_Renderer) SDL_DestroyRenderer(m_Renderer);
    if (m_Window) SDL_DestroyWindow(m_Window);
    if (m_SdlStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool Window::Open(int width, int height) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
    m_SdlStarted = true;
    m_Width = width;
    m_Height = height;
    // Black until the first Show. It must be filled before MakeTexture, which uploads from it.
    m_Picture.assign((size_t)width * (size_t)height * 4, 0);
    m_Window =
        SDL_CreateWindow("QIR", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_RESIZABLE);
    if (!m_Window) return false;
    m_Renderer = SDL_CreateRenderer(m_Window, -1, SDL_RENDERER_PRESENTVSYNC);
    // Without a renderer that waits for the display's refresh, software drawing is the fallback,
    // and it is asked for without that wait.
    if (!m_Renderer) m_Renderer = SDL_CreateRenderer(m_Window, -1, SDL_RENDERER_SOFTWARE);
    return m_Renderer && MakeTexture();
}

// The contents of a new streaming texture are undefined, so it is filled from m_Picture at once.
// That is also how the picture comes back after a device reset.
bool Window::MakeTexture() {
    if (m_Texture) SDL_DestroyTexture(m_Texture);
    m_Texture = SDL_CreateTexture(m_Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, m_Width, m_Height);
    if (!m_Texture) return false;
    SDL_UpdateTexture(m_Texture, nullptr, m_Picture.data(), m_Width * 4);
    return true;
}

void Window::Show(const uint8_t* bgra, int width, int height, int pitch) {
    // The copy and the texture have the size given to Open, so a picture of another size is
    // dropped.
    if (width != m_Width || height != m_Height) return;
    // Copied row by row: the source may have padding after each row, while m_Picture has none.
    for (int y = 0; y < height; ++y)
        std::memcpy(&m_Picture[(size_t)y * (size_t)width * 4], bgra + (size_t)y * (size_t)pitch, (size_t)width * 4);
    SDL_UpdateTexture(m_Texture, nullptr, m_Picture.data(), m_Width * 4);
    Redraw();
}

// Tries the full width first and takes the full height if that is too tall. For 800 x 600 in 1920
// x 1080, the full width gives h = 1440, too much, so h = 1080, w = 1440 and x = (1920 - 1440) / 2
// = 240. The minimum size of 1 keeps ToClient from dividing by zero.
SDL_Rect Window::Place() const {
    int ow = m_Width, oh = m_Height;
    SDL_GetRendererOutputSize(m_Renderer, &ow, &oh);
    // The largest whole picture that fits, centred.
    int w = ow, h = (int)((int64_t)ow * m_Height / m_Width);
    if (h > oh) {
        h = oh;
        w = (int)((int64_t)oh * m_Width / m_Height);
    }
    return SDL_Rect{(ow - w) / 2, (oh - h) / 2, std::max(w, 1), std::max(h, 1)};
}

void Window::ToClient(int& x, int& y) const {
    // Events come in window coordinates, which on a scaled display are not
    // the renderer's pixels.
    int ww = 1, wh = 1, ow = 1, oh = 1;
    SDL_GetWindowSize(m_Window, &ww, &wh);
    SDL_GetRendererOutputSize(m_Renderer, &ow, &oh);
    SDL_Rect r = Place();
    // Goes from window units to output pixels, then to an offset in the picture, then to client
    // units. With a window 960 wide, an output of 1920 and the picture at 240 with width 1440, v =
    // 480 gives px = 960, d = 720 and 720 * 800 / 1440 = 400. Plain division would turn d = -1
    // into 0, a column inside the picture; the correction makes it -1.
    auto map = [](int v, int window, int output, int at, int size, int client) {
        int64_t px = (int64_t)v * output / std::max(window, 1);
        int64_t d = px - at;
        return (int)((d * client - (d < 0 ? size - 1 : 0)) / size);  // rounded down, also left of the picture
    };
    x = map(x, ww, ow, r.x, r.w, m_Width);
    y = map(y, wh, oh, r.y, r.h, m_Height);
}

void Window::Compose() {
    SDL_SetRenderDrawColor(m_Renderer, 0, 0, 0, 255);
    SDL_RenderClear(m_Renderer);
    SDL_Rect at = Place();
    SDL_RenderCopy(m_Renderer, m_Texture, nullptr, &at);
    if (m_VideoShown && m_Video) {
        // The movie's rectangle is scaled like the picture and moved to its corner: at x = 240 and
        // width 1440 for 800, a movie at x = 80 is drawn at 240 + 144 = 384.
        SDL_Rect v{at.x + (int)((int64_t)m_VideoRect.x * at.w / m_Width),
                   at.y + (int)((int64_t)m_VideoRect.y * at.h / m_Height),
                   (int)((int64_t)m_VideoRect.w * at.w / m_Width), (int)((int64_t)m_VideoRect.h * at.h / m_Height)};
        SDL_RenderCopy(m_Renderer, m_Video, nullptr, &v);
    }
}

void Window::Redraw() {
    Compose();
    SDL_RenderPresent(m_Renderer);
}

// The size returned is that of the renderer's output, black bars included, not that of the
// picture. The frame is presented even if reading failed.
bool Window::ReadShown(std::vector<uint32_t>& out, int& width, int& height) {
    if (SDL_GetRendererOutputSize(m_Renderer, &width, &height) != 0) return false;
    out.assign((size_t)width * (size_t)height, 0);
    // Read before presenting: after it, an accelerated renderer's buffer is undefined.
    Compose();
    bool ok = SDL_RenderReadPixels(m_Renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), width * 4) == 0;
    SDL_RenderPresent(m_Renderer);
    return ok;
}

void Window::ShowVideo(HWND hwnd) {
    qirplat::VideoWindowState v;
    bool shown = qirplat::GetVideoWindowState(hwnd, v, true, m_VideoSerial) && v.visible;
    if (!shown) {
        // Redrawn just once, when the movie goes away. The flag is cleared first because Compose
        // reads it.
        if (m_VideoShown) {
            m_VideoShown = false;
            m_VideoSerial = 0;
            Redraw();
        }
        return;
    }
    if (m_VideoShown && v.serial == m_VideoSerial) return;  // nothing new
    int w = v.rect.right - v.rect.left, h = v.rect.bottom - v.rect.top;
    // The upload reads h rows of w * 4 bytes, so the picture must match the rectangle exactly;
    // otherwise what was shown before stays.
    if (w <= 0 || h <= 0 || v.picture.width != w || v.picture.height != h) return;
    // The texture is kept from picture to picture and made anew when the size changes. If that
    // fails, m_Video is null and a later call tries again.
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

// Empties the queue without waiting. A quit event does not cut this short, so events behind it are
// still applied. toggleFullScreen is set but not cleared here; the caller has to start it at
// false.
bool Window::Pump(HWND hwnd, bool& toggleFullScreen) {
    SDL_Event e;
    bool open = true;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT: open = false; break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) qirplat::SetWindowActive(hwnd, true);
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) qirplat::SetWindowActive(hwnd, false);
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    Redraw();
                break;
            case SDL_RENDER_DEVICE_RESET:
                // The renderer's textures are gone: the picture is made again
                // from its copy, a movie's at its next frame.
                if (m_Video) SDL_DestroyTexture(m_Video);
                m_Video = nullptr;
                m_VideoShown = false;
                m_VideoSerial = 0;
                MakeTexture();
                Redraw();
                break;
            case SDL_RENDER_TARGETS_RESET: Redraw(); break;
            case SDL_MOUSEMOTION: {
                int x = e.motion.x, y = e.motion.y;
                ToClient(x, y);
                qirplat::SetCursorClientPos(hwnd, x, y);
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                int x = e.button.x, y = e.button.y;
                ToClient(x, y);
                // The position goes first, so that the button changes state at the place of the
                // click.
                qirplat::SetCursorClientPos(hwnd, x, y);
                bool down = e.type == SDL_MOUSEBUTTONDOWN;
                if (e.button.button == SDL_BUTTON_LEFT) qirplat::SetKeyDown(qirplat::Key::LButton, down);
                if (e.button.button == SDL_BUTTON_RIGHT) qirplat::SetKeyDown(qirplat::Key::RButton, down);
                break;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                bool down = e.type == SDL_KEYDOWN;
                SDL_Keycode k = e.key.keysym.sym;
                // With Alt held, this key is not passed on as Enter. The keypad's Enter is not
                // tested here and stays a plain Enter.
                if (k == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT)) {
                    // Held, the key repeats: one press is one change.
                    if (down && !e.key.repeat) toggleFullScreen = true;
                    break;
                }
                // Keys not listed are ignored, the right Ctrl and Shift among them.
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

void Window::ToggleFullScreen() {
    // Taken before the switch, because afterwards SDL would report the full-screen size and place.
    if (!m_FullScreen) {
        SDL_GetWindowSize(m_Window, &m_WindowedW, &m_WindowedH);
        SDL_GetWindowPosition(m_Window, &m_WindowedX, &m_WindowedY);
    }
    m_FullScreen = !m_FullScreen;
    SDL_SetWindowFullscreen(m_Window, m_FullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (!m_FullScreen) {
        // Not every video driver gives the window back its size and place.
        SDL_SetWindowSize(m_Window, m_WindowedW, m_WindowedH);
        SDL_SetWindowPosition(m_Window, m_WindowedX, m_WindowedY);
    }
    Redraw();
}

}  // namespace qirplay
