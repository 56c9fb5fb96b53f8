// D3DX 9 over the software device: texture creation with its defaults,
// surface-to-surface copies with point or linear filtering, and BMP files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/d3d9/linux/device.h"
#include "platform/d3dx9.h"
#include "platform/win32.h"

using qirplat::d3d::AsSurface;
using qirplat::d3d::PixelStore;
using qirplat::d3d::Surface;

namespace {

// Right and bottom are exclusive, so they may equal w and h. Empty and inverted rectangles are
// refused, which keeps the callers' widths and heights at 1 or more: the scale divisions and the
// clamps to size - 1 depend on that.
bool ValidRect(const RECT& r, int w, int h) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= w && r.bottom <= h;
}

// Appends the low bytes of v, least significant first, whatever the machine's own order:
// PutLE(out, 54, 4) adds 0x36, 0, 0, 0.
void PutLE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back((uint8_t)(v >> (8 * i)));
}

}  // namespace

HRESULT WINAPI D3DXCreateTexture(LPDIRECT3DDEVICE9 device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                                 D3DFORMAT format, D3DPOOL pool, LPDIRECT3DTEXTURE9* out) {
    if (!device || !out) return D3DERR_INVALIDCALL;
    // Zero and both default markers give 256; any other size is passed on unchanged, with no
    // rounding to a power of two.
    if (width == 0 || width == D3DX_DEFAULT || width == D3DX_DEFAULT_NONPOW2) width = 256;
    if (height == 0 || height == D3DX_DEFAULT || height == D3DX_DEFAULT_NONPOW2) height = 256;
    if (mipLevels == D3DX_DEFAULT) mipLevels = 0;  // the whole chain
    // The closest format the device has.
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) format = D3DFMT_A8R8G8B8;
    return device->CreateTexture(width, height, mipLevels, usage, format, pool, out, nullptr);
}

// Every check comes before the first write, so a refused call leaves the destination as it was.
// The palettes are ignored, and a null rectangle means the whole surface.
HRESULT WINAPI D3DXLoadSurfaceFromSurface(LPDIRECT3DSURFACE9 destI, CONST PALETTEENTRY*, CONST RECT* destRect,
                                          LPDIRECT3DSURFACE9 srcI, CONST PALETTEENTRY*, CONST RECT* srcRect,
                                          DWORD filter, D3DCOLOR colorKey) {
    Surface* dest = AsSurface(destI);
    Surface* src = AsSurface(srcI);
    if (!dest || !src || dest->Locked() || src->Locked()) return D3DERR_INVALIDCALL;
    RECT sr = srcRect ? *srcRect : RECT{0, 0, src->Width(), src->Height()};
    RECT dr = destRect ? *destRect : RECT{0, 0, dest->Width(), dest->Height()};
    if (!ValidRect(sr, src->Width(), src->Height()) || !ValidRect(dr, dest->Width(), dest->Height()))
        return D3DERR_INVALIDCALL;
    // The low byte selects the filter; flag bits above it are dropped. Apart from NONE and POINT,
    // every accepted kind, triangle and box included, takes the bilinear branch below.
    DWORD kind = filter == D3DX_DEFAULT ? (DWORD)D3DX_FILTER_LINEAR : (filter & 0xFF);
    if (kind < D3DX_FILTER_NONE || kind > D3DX_FILTER_BOX) return D3DERR_INVALIDCALL;

    // The source region first, so that a surface may be loaded from itself.
    int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    std::vector<uint32_t> s((size_t)sw * (size_t)sh);
    const PixelStore& sp = src->Pixels();
    bool srcOpaque = src->Format() == D3DFMT_X8R8G8B8;
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            uint32_t c = sp.Row(sr.top + y)[sr.left + x];
            // The top byte of an X8R8G8B8 pixel has no meaning, so it is made opaque before the
            // key test: a colour key for such a source must have alpha 0xFF to match.
            if (srcOpaque) c |= 0xFF000000u;
            if (colorKey != 0 && c == colorKey) c = 0;  // keyed pixels become transparent black
            s[(size_t)y * (size_t)sw + (size_t)x] = c;
        }
    auto at = [&](int x, int y) { return s[(size_t)y * (size_t)sw + (size_t)x]; };

    int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    PixelStore& dp = dest->Pixels();
    // ORed into each pixel written, so an X8R8G8B8 destination always holds 0xFF on top, even
    // where the source gave transparent black.
    uint32_t forceAlpha = dest->Format() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
    // Source pixels per destination pixel: 1600 columns shrunk to 800 give 2.0, and 400 enlarged
    // to 800 give 0.5.
    double scaleX = (double)sw / dw, scaleY = (double)sh / dh;
    for (int y = 0; y < dh; ++y) {
        uint32_t* row = dp.Row(dr.top + y) + dr.left;
        for (int x = 0; x < dw; ++x) {
            uint32_t c;
            if (kind == D3DX_FILTER_NONE) {
                // NONE copies one to one from the top left corner and ignores the scale; a larger
                // source is cut off.
                c = (x < sw && y < sh) ? at(x, y) : 0;  // outside the source: transparent black
            } else if (kind == D3DX_FILTER_POINT) {
                // Takes the source pixel under the destination pixel's centre: from 4 columns to 2
                // the scale is 2, so x = 0 reads column 1 and x = 1 reads column 3. The min keeps
                // a rounded-up product inside the row.
                int ix = std::min(sw - 1, (int)((x + 0.5) * scaleX));
                int iy = std::min(sh - 1, (int)((y + 0.5) * scaleY));
                c = at(ix, iy);
            } else {
                // Bilinear at the centre of the destination pixel, edges clamped.
                double fx = (x + 0.5) * scaleX - 0.5, fy = (y + 0.5) * scaleY - 0.5;
                // Floor, not a cast, because fx can be negative at the edge. From 2 columns to 4,
                // x = 0 gives fx = -0.25, so x0 = -1 and wx = 0.75; both neighbours then clamp to
                // column 0 and the edge colour is kept. A cast would give x0 = 0 and a negative
                // weight.
                int x0 = (int)std::floor(fx), y0 = (int)std::floor(fy);
                double wx = fx - x0, wy = fy - y0;
                int xa = std::clamp(x0, 0, sw - 1), xb = std::clamp(x0 + 1, 0, sw - 1);
                int ya = std::clamp(y0, 0, sh - 1), yb = std::clamp(y0 + 1, 0, sh - 1);
                uint32_t c00 = at(xa, ya), c10 = at(xb, ya), c01 = at(xa, yb), c11 = at(xb, yb);
                c = 0;
                // Blends each of the four bytes, alpha included, on its own, so nothing carries
                // from one channel into the next.
                for (int sh8 = 0; sh8 < 32; sh8 += 8) {
                    double v = (1 - wy) * ((1 - wx) * ((c00 >> sh8) & 0xFF) + wx * ((c10 >> sh8) & 0xFF)) +
                               wy * ((1 - wx) * ((c01 >> sh8) & 0xFF) + wx * ((c11 >> sh8) & 0xFF));
                    // Adding 0.5 before the floor rounds to nearest: 127.5 becomes 128.
                    c |= (uint32_t)std::clamp((int)std::floor(v + 0.5), 0, 255) << sh8;
                }
            }
            row[x] = c | forceAlpha;
        }
    }
    return D3D_OK;
}

// Builds the whole file in memory and opens the path only after the checks pass, so a refused call
// does not touch an existing file.
HRESULT WINAPI D3DXSaveSurfaceToFileA(LPCSTR path, D3DXIMAGE_FILEFORMAT format, LPDIRECT3DSURFACE9 surfaceI,
                                      CONST PALETTEENTRY*, CONST RECT* rect) {
    Surface* surface = AsSurface(surfaceI);
    if (!path || !surface || surface->Locked()) return D3DERR_INVALIDCALL;
    if (format != D3DXIFF_BMP && format != D3DXIFF_DIB) return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, surface->Width(), surface->Height()};
    if (!ValidRect(r, surface->Width(), surface->Height())) return D3DERR_INVALIDCALL;

    // An uncompressed 24-bit bottom-up BMP: what every viewer opens. The
    // alpha byte is dropped; a screen has none.
    uint32_t w = (uint32_t)(r.right - r.left), h = (uint32_t)(r.bottom - r.top);
    // BMP rows are padded to a multiple of 4 bytes: w = 5 needs 15 bytes and gets a stride of 16,
    // while w = 800 needs 2400 and gets no padding.
    uint32_t stride = (w * 3 + 3) & ~3u;
    uint32_t imageSize = stride * h;
    std::vector<uint8_t> out;
    out.reserve(54 + imageSize);
    out.push_back('B');
    out.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header; it is also the offset at which
    // the pixels start.
    PutLE(out, 54 + imageSize, 4);
    PutLE(out, 0, 4);
    PutLE(out, 54, 4);
    PutLE(out, 40, 4);
    PutLE(out, w, 4);
    // A positive height tells readers that the bottom row comes first, which the row loop below
    // must match.
    PutLE(out, h, 4);
    PutLE(out, 1, 2);
    PutLE(out, 24, 2);
    PutLE(out, 0, 4);  // BI_RGB
    PutLE(out, imageSize, 4);
    PutLE(out, 2835, 4);  // 72 dpi
    PutLE(out, 2835, 4);
    PutLE(out, 0, 4);
    PutLE(out, 0, 4);
    const PixelStore& px = surface->Pixels();
    // The test runs before the decrement, so y goes from h - 1 down to 0 and the unsigned counter
    // ends the loop without another pass.
    for (uint32_t y = h; y-- > 0;) {
        const uint32_t* row = px.Row(r.top + (int)y) + r.left;
        for (uint32_t x = 0; x < w; ++x) {
            // Low byte first gives blue, green, red, the order a 24-bit BMP stores.
            out.push_back((uint8_t)row[x]);
            out.push_back((uint8_t)(row[x] >> 8));
            out.push_back((uint8_t)(row[x] >> 16));
        }
        for (uint32_t pad = w * 3; pad < stride; ++pad) out.push_back(0);
    }

    FILE* f = qir_fopen(path, "wb");
    if (!f) return D3DERR_INVALIDCALL;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose stands first so that it runs even after a short write; it can itself fail while
    // flushing buffered data, and that counts as a failed save.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        DeleteFileA(path);  // no half-written picture is left behind
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}
