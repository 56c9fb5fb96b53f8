// The host's window with an 800 x 600 client area and a Direct3D 9 device on
// it, the frame as qir-play draws it, the device reset pair, and shots read
// back from the device's own back buffer (what the frame drew, whatever the
// screen shows).
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "player/windows/qir_library.h"

namespace qirwin {

class HostWindow {
public:
    HostWindow() = default;
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // The window, shown and active, and the device; false with a message.
    bool Open(std::string& error);
    HWND Hwnd() const { return m_Hwnd; }
    IDirect3DDevice9* Device() const { return m_Device; }

    // Before a frame: true when the device can draw. A lost device is given
    // back through qirReset, Reset and qirRestore as soon as it can be reset;
    // false while it cannot.
    bool DeviceReady(const QirLibrary& qir);
    // The device reset pair around the device's own Reset; false when Reset
    // failed (the pages stay released: the next DeviceReady tries again).
    bool ResetDevice(const QirLibrary& qir);
    // Full screen (the display set to 800 x 600) or back into the window,
    // through the device reset pair; false with a message when the display
    // refused, and the device stays as it was.
    bool ToggleFullScreen(const QirLibrary& qir, std::string& error);
    // Alt+Enter was pressed since the last call.
    bool TakeFullScreenRequest();
    // One frame: clear, the layer states, qirDraw, present.
    void DrawFrame(const QirLibrary& qir);
    // The back buffer as it was presented, as a PNG or, for a path ending in
    // .bmp, a BMP file.
    bool WriteShot(const std::string& path, std::string& error);
    // The back buffer as 0xAARRGGBB pixels, row by row.
    bool ReadBack(std::vector<uint32_t>& pixels);

private:
    // The back buffer's system-memory copy and, with lockRows, its 32-bit
    // rows locked; lr is empty otherwise.
    using BackBufferUse =
        std::function<bool(IDirect3DSurface9* copy, const D3DSURFACE_DESC& desc, const D3DLOCKED_RECT& lr)>;
    // Copies the back buffer once and hands it to use; false with a message
    // when it cannot be read or use fails.
    bool UseBackBuffer(bool lockRows, const BackBufferUse& use, std::string& error);

    HWND m_Hwnd = nullptr;
    IDirect3D9* m_D3d = nullptr;
    IDirect3DDevice9* m_Device = nullptr;
    D3DPRESENT_PARAMETERS m_Params{};
    bool m_Released = false;  // qirReset ran, qirRestore did not yet
    RECT m_WindowedRect{};
};

// Handles the window's messages: closing it asks the frame loop to end.
LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace qirwin
