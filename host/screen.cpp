// Screenshots and screen captures: the front buffer read into a system-memory
// surface of the whole screen, cut to the inside of the host's window.
#include "host/screen.h"

#include "graphics/image.h"
#include "host/globals.h"
#include "host/qir.h"
#include "platform/d3d9.h"
#include "platform/d3dx9.h"
#include "platform/win32.h"
#include "script/data.h"
#include "script/var.h"

namespace {

// The whole screen, and where the host window's inside lies on it. Null
// when no surface can be had.
IDirect3DSurface9* CaptureScreen(RECT& source) {
    IDirect3DSurface9* surface = nullptr;
    if (g_Device->CreateOffscreenPlainSurface(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                              D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr) != D3D_OK)
        return nullptr;
    g_Device->GetFrontBufferData(0, surface);
    GetWindowRect(g_hWnd, &source);
    // A window with a frame and caption: they are left out.
    if (g_Data.m_Windowed) {
        source.left += GetSystemMetrics(SM_CXFIXEDFRAME);
        source.top += GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFIXEDFRAME);
        source.right -= GetSystemMetrics(SM_CXFIXEDFRAME);
        source.bottom -= GetSystemMetrics(SM_CYFIXEDFRAME);
    }
    return surface;
}

}  // namespace

void QIR_CALL qirSaveSS(const char* path) {
    RECT source;
    IDirect3DSurface9* surface = CaptureScreen(source);
    if (!surface) return;
    D3DXSaveSurfaceToFileA(path, D3DXIFF_BMP, surface, nullptr, &source);
    surface->Release();
}

void GrabScreen(CImage* image, int width, int height) {
    image->Create(width, height);
    // Whatever the surface now holds is what the image shows, so a file
    // image no longer stands for it: saves and device resets keep the pixels.
    image->m_FileName.clear();
    RECT source;
    if (IDirect3DSurface9* surface = CaptureScreen(source)) {
        D3DXLoadSurfaceFromSurface(image->m_Surface, nullptr, nullptr, surface, nullptr, &source, D3DX_FILTER_LINEAR,
                                   0);
        surface->Release();
    }
    image->Upload();
    // A text image's own upload only reveals drawn text, and Create has left
    // it idle: the capture goes to the page whole.
    if (image->GetType() == kTypeTextImage) image->CImage::Upload();
}
