/*
 * Owns the host's window and its Direct3D 9 device. Open makes both; later a lost device and a
 * change of display mode both go through ResetDevice, which calls the engine's Reset before the
 * device's own and its Restore after. The window procedure merely notes Alt+Enter in a flag, and
 * the caller collects it with TakeFullScreenRequest and then switches. WriteShot and ReadBack
 * share UseBackBuffer, which copies the back buffer to system memory.
 */
#include "player/windows/host_window.h"

#include <d3dx9.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "player/frame.h"
#include "player/png_out.h"

namespace qirwin {

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
// No sizing border and no maximize box, so the user cannot drag the client area away from the back
// buffer's 800 x 600.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
const wchar_t kClass[] = L"QIRPlayWindow";
// Global because the window procedure is a free function. The switch itself is left until after
// message handling.
bool g_FullScreenRequest = false;

std::string HrText(const char* what, HRESULT hr) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (0x%08lX)", what, (unsigned long)hr);
    return text;
}

bool EndsWithBmp(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    // tolower needs a value in the range of unsigned char, hence the parameter type. "shot.BMP"
    // counts as a BMP too.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return ext == ".bmp";
}

}  // namespace

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CLOSE:
            // The window stays until the engine has stopped: it still owns the device.
            PostQuitMessage(0);
            return 0;
        case WM_SYSKEYDOWN:
            // Bit 29 of lParam says that Alt is down, and bit 30 that the key was down already. A
            // held key therefore makes one request, and its repeats are swallowed.
            if (wParam == VK_RETURN && (lParam & (1 << 29))) {  // Alt+Enter
                if (!(lParam & (1 << 30))) g_FullScreenRequest = true;
                return 0;
            }
            break;
        case WM_PAINT:
            // Until the area is marked valid, Windows keeps sending WM_PAINT.
            ValidateRect(hwnd, nullptr);  // every frame presents anyway
            return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The device goes before the object that made it, and the window last, since the device presents
// into it.
HostWindow::~HostWindow() {
    if (m_Device) m_Device->Release();
    if (m_D3d) m_D3d->Release();
    if (m_Hwnd) DestroyWindow(m_Hwnd);
}

// On failure, what was already made stays in the members for the destructor to release.
bool HostWindow::Open(std::string& error) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = HostWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClass;
    // A class left from an earlier Open in this process will do.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        error = "cannot register the window class";
        return false;
    }
    RECT r{0, 0, kWidth, kHeight};
    // Grows the rectangle by caption and borders so that the client area is 800 x 600. Its left
    // and top become negative, hence the differences below.
    AdjustWindowRect(&r, kStyle, FALSE);
    m_Hwnd = CreateWindowExW(0, kClass, L"QIR", kStyle, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, instance, nullptr);
    if (!m_Hwnd) {
        error = "cannot create the window";
        return false;
    }
    ShowWindow(m_Hwnd, SW_SHOWNORMAL);
    UpdateWindow(m_Hwnd);
    SetForegroundWindow(m_Hwnd);
    SetActiveWindow(m_Hwnd);

    m_D3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_D3d) {
        error = "Direct3D 9 is not available";
        return false;
    }
    m_Params.Windowed = TRUE;
    // A copied back buffer keeps the frame after Present, for the shots.
    m_Params.SwapEffect = D3DSWAPEFFECT_COPY;
    m_Params.BackBufferFormat = D3DFMT_UNKNOWN;  // the desktop's, as a window needs
    m_Params.BackBufferWidth = kWidth;
    m_Params.BackBufferHeight = kHeight;
    m_Params.BackBufferCount = 1;
    m_Params.hDeviceWindow = m_Hwnd;
    m_Params.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    // The engine's text worker locks its surfaces on a thread of its own, and
    // its numbers want the FPU's full precision.
    const DWORD flags = D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE;
    // Vertex processing on the graphics hardware is tried first, then in software.
    HRESULT hr = m_D3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_Hwnd,
                                     flags | D3DCREATE_HARDWARE_VERTEXPROCESSING, &m_Params, &m_Device);
    if (FAILED(hr))
        hr = m_D3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_Hwnd,
                                 flags | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &m_Params, &m_Device);
    if (FAILED(hr)) {
        error = HrText("creating the Direct3D 9 device", hr);
        return false;
    }
    return true;
}

// Direct3D 9 refuses a reset while resources in its default pool exist, so the engine's Reset has
// to come first. m_Released records that this was done: if the device's reset fails, the next try
// does not repeat it, and Restore waits until a reset succeeds.
bool HostWindow::ResetDevice(const QirLibrary& qir) {
    if (!m_Released) {
        qir.Reset();
        m_Released = true;
    }
    if (FAILED(m_Device->Reset(&m_Params))) return false;
    m_Released = false;
    qir.Restore();
    return true;
}

// A device that is still lost gives false, and the caller has to ask again later. Once it can be
// reset, that happens here. A working device with m_Released still set is reset as well, so that
// the engine gets its Restore.
bool HostWindow::DeviceReady(const QirLibrary& qir) {
    HRESULT hr = m_Device->TestCooperativeLevel();
    if (hr == D3DERR_DEVICENOTRESET || (SUCCEEDED(hr) && m_Released)) return ResetDevice(qir);
    return SUCCEEDED(hr);
}

// Reading clears the request, so one press leads to one switch.
bool HostWindow::TakeFullScreenRequest() {
    bool requested = g_FullScreenRequest;
    g_FullScreenRequest = false;
    return requested;
}

// Changes the window and the parameters together, then resets the device. If that fails, both are
// put back and the device is reset once more. The result is false even when this second reset
// works; if it fails, m_Released stays set and DeviceReady tries again.
bool HostWindow::ToggleFullScreen(const QirLibrary& qir, std::string& error) {
    const D3DPRESENT_PARAMETERS before = m_Params;
    auto place = [&](bool full) {
        if (full) {
            SetWindowLongPtrW(m_Hwnd, GWL_STYLE, WS_POPUP | WS_VISIBLE);
            SetWindowPos(m_Hwnd, HWND_TOP, 0, 0, kWidth, kHeight, SWP_FRAMECHANGED | SWP_SHOWWINDOW);
        } else {
            SetWindowLongPtrW(m_Hwnd, GWL_STYLE, kStyle | WS_VISIBLE);
            SetWindowPos(m_Hwnd, HWND_NOTOPMOST, m_WindowedRect.left, m_WindowedRect.top,
                         m_WindowedRect.right - m_WindowedRect.left, m_WindowedRect.bottom - m_WindowedRect.top,
                         SWP_FRAMECHANGED | SWP_SHOWWINDOW);
        }
    };
    // Windowed describes the mode being left, so full is true when entering full screen.
    const bool full = m_Params.Windowed;
    // Must be read before place changes it. It covers the whole window with its frame, as
    // SetWindowPos expects.
    if (full) GetWindowRect(m_Hwnd, &m_WindowedRect);
    m_Params.Windowed = !full;
    // Full screen needs a definite format; a window can take the desktop's.
    m_Params.BackBufferFormat = full ? D3DFMT_X8R8G8B8 : D3DFMT_UNKNOWN;
    m_Params.FullScreen_RefreshRateInHz = 0;
    place(full);
    if (ResetDevice(qir)) return true;
    error = full ? "the display cannot show 800 x 600 in full screen" : "the device cannot go back into the window";
    m_Params = before;
    place(!full);
    ResetDevice(qir);
    return false;
}

void HostWindow::DrawFrame(const QirLibrary& qir) { qirplay::DrawHostFrame(m_Device, qir.Draw); }

// Calls use at most once, with the copy, its description and, if lockRows is set, its locked rows.
// These are valid during that call only, because the copy is released before returning. Without
// lockRows, lr stays zeroed. On a false return, error comes from here or has to be set by use.
bool HostWindow::UseBackBuffer(bool lockRows, const BackBufferUse& use, std::string& error) {
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    D3DSURFACE_DESC desc{};
    HRESULT hr = m_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    if (SUCCEEDED(hr)) hr = back->GetDesc(&desc);
    if (SUCCEEDED(hr))
        hr = m_Device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                   nullptr);
    // The target has to be in system memory with the same size and format as the back buffer,
    // which is why desc is read first.
    if (SUCCEEDED(hr)) hr = m_Device->GetRenderTargetData(back, copy);
    if (back) back->Release();
    if (FAILED(hr)) {
        if (copy) copy->Release();
        error = HrText("reading the back buffer", hr);
        return false;
    }
    bool ok = false;
    D3DLOCKED_RECT lr{};
    if (!lockRows) {
        ok = use(copy, desc, lr);
    } else if (desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_A8R8G8B8) {
        // Users of the rows read four bytes a pixel, so other formats are refused.
        error = "the back buffer is not 32-bit";
    } else if (FAILED(hr = copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        error = HrText("locking the back buffer's copy", hr);
    } else {
        ok = use(copy, desc, lr);
        copy->UnlockRect();
    }
    copy->Release();
    return ok;
}

bool HostWindow::WriteShot(const std::string& path, std::string& error) {
    const bool bmp = EndsWithBmp(path);
    // For a BMP the surface itself goes to D3DX, which does its own locking, so it is handed over
    // unlocked. A PNG is written from the rows.
    return UseBackBuffer(
        !bmp,
        [&](IDirect3DSurface9* copy, const D3DSURFACE_DESC& desc, const D3DLOCKED_RECT& lr) {
            if (bmp) {
                HRESULT hr = D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, copy, nullptr, nullptr);
                if (FAILED(hr)) error = HrText("writing the BMP file", hr);
                return SUCCEEDED(hr);
            }
            if (qirplay::WritePng(path, static_cast<const uint8_t*>(lr.pBits), (int)desc.Width, (int)desc.Height,
                                  lr.Pitch))
                return true;
            error = "cannot write " + path;
            return false;
        },
        error);
}

// Gives the pixels without padding between rows. The reason for a failure is dropped; the caller
// gets just false.
bool HostWindow::ReadBack(std::vector<uint32_t>& pixels) {
    std::string error;
    return UseBackBuffer(
        true,
        [&](IDirect3DSurface9*, const D3DSURFACE_DESC& desc, const D3DLOCKED_RECT& lr) {
            pixels.resize((size_t)desc.Width * desc.Height);
            for (UINT y = 0; y < desc.Height; ++y) {
                const auto* row =
                    reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch);
                // The top byte of an X8R8G8B8 pixel has no defined value, so it is set to opaque:
                // 0x00102030 becomes 0xFF102030.
                for (UINT x = 0; x < desc.Width; ++x) pixels[y * desc.Width + x] = row[x] | 0xFF000000u;
            }
            return true;
        },
        error);
}

}  // namespace qirwin
