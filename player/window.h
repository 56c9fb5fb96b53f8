// qir-play's window: shows the device's front buffer, and a movie's video
// window over it, scaled to the window with the aspect kept, and feeds SDL's
// events into the platform's window system. Every picture is placed anew
// from the window's size of the moment, so a change of size or of display
// mode, or a renderer that lost its textures, shows the picture as it was.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/win32.h"

namespace qirplay {

class Window {
public:
    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // A window whose client area shows a picture of width x height.
    bool Open(int width, int height);
    SDL_Window* Sdl() const { return m_Window; }

    // Shows a picture of the open size (32-bit, bytes blue, green, red, alpha).
    void Show(const uint8_t* bgra, int width, int height, int pitch);
    // A movie's video window stands over the picture while it is shown; its
    // pictures stay its own and never reach the device's front buffer.
    void ShowVideo(HWND hwnd);

    // Feeds SDL's events into the window system. Returns false when the
    // window was closed; sets toggleFullScreen on Alt+Enter.
    bool Pump(HWND hwnd, bool& toggleFullScreen);
    void ToggleFullScreen();
    bool FullScreen() const { return m_FullScreen; }

    // What the window shows, whole, as 0xAARRGGBB rows.
    bool ReadShown(std::vector<uint32_t>& out, int& width, int& height);

private:
    bool MakeTexture();
    void Compose();
    void Redraw();
    SDL_Rect Place() const;  // the picture's rectangle in the renderer's pixels
    void ToClient(int& x, int& y) const;

    bool m_SdlStarted = false;
    SDL_Window* m_Window = nullptr;
    SDL_Renderer* m_Renderer = nullptr;
    SDL_Texture* m_Texture = nullptr;
    int m_Width = 0, m_Height = 0;
    std::vector<uint8_t> m_Picture;  // the last picture shown, to show it again
    bool m_FullScreen = false;
    int m_WindowedW = 0, m_WindowedH = 0, m_WindowedX = 0, m_WindowedY = 0;

    SDL_Texture* m_Video = nullptr;
    int m_VideoW = 0, m_VideoH = 0;
    SDL_Rect m_VideoRect{};  // in client coordinates
    uint64_t m_VideoSerial = 0;
    bool m_VideoShown = false;
};

}  // namespace qirplay
