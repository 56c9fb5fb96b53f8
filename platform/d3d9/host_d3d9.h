// What a host (the player, a test) uses around the software Direct3D 9
// device beyond the Windows interface: seeing what Present shows, reading
// the front buffer and any surface, and switching the quad fast path off to
// compare it with the general rasteriser. The engine never includes this.
//
// A device is made as on Windows:
//   IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
//   D3DPRESENT_PARAMETERS pp = {};  // Windowed = TRUE, SwapEffect = DISCARD,
//                                   // BackBufferFormat = D3DFMT_UNKNOWN or A8R8G8B8
//   d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hWnd,
//                     D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device);
// with hWnd from qirplat::CreateHostWindow (platform/host.h). A back buffer
// width or height of 0 takes the window's client size.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/d3d9.h"

namespace qirplat {

// Called by every successful Present, on the presenting thread, with the
// front buffer: width x height pixels of 32 bits (bytes blue, green, red,
// alpha), rows pitch bytes apart. The pixels are valid only during the call.
using PresentSink = std::function<void(HWND hWnd, const uint8_t* bgra, int width, int height, int pitch)>;
void SetPresentSink(IDirect3DDevice9* device, PresentSink sink);

// A copy of pixels, rows packed (width values per row), 0xAARRGGBB each.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
    uint32_t At(int x, int y) const { return argb[(size_t)y * (size_t)width + (size_t)x]; }
};

// The front buffer as the window shows it (what the last Present showed).
bool ReadFrontBuffer(IDirect3DDevice9* device, Pixels& out);
// Any surface of the device, whatever its pool and lockability (tests read
// texture pages this way). False for a locked surface.
bool ReadSurface(IDirect3DSurface9* surface, Pixels& out);

// On by default. Off: axis-aligned quads go through the general triangle
// rasteriser, which must give the same pixels.
void SetQuadFastPath(IDirect3DDevice9* device, bool enabled);

}  // namespace qirplat
