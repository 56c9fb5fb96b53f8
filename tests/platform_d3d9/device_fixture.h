// A window and a software device for the device tests, with helpers that
// draw the way the engine and its host do.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/d3d9.h"
#include "platform/d3d9/host_d3d9.h"
#include "platform/d3dx9.h"
#include "platform/host.h"

namespace qirtest {

struct Vertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
// The device reads vertices by this layout: 16 bytes of position, 4 of colour and 8 of texture
// coordinates. A reordered or padded field would break the draws that pass sizeof(Vertex) as the
// stride.
static_assert(sizeof(Vertex) == 28);

// Deterministic test pictures.
inline uint32_t PatternPixel(int x, int y, uint32_t seed = 1) {
    // Unsigned arithmetic wraps, so the result is the same on every run. The hash fills all 32
    // bits, alpha included, and the seed tells one picture from another.
    uint32_t h = (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u ^ seed * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Each test gets a fresh window and device. Tests must release the resources they make, because
// TearDown expects the device's count to end at zero.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Window = qirplat::CreateHostWindow(800, 600);
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_D3D, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        // Format and size are left open; the device takes the size from the window and writes it
        // back to pp, where the checks below read it.
        pp.BackBufferFormat = D3DFMT_UNKNOWN;
        ASSERT_EQ(m_D3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_Window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                      &pp, &m_Device),
                  D3D_OK);
        ASSERT_EQ(pp.BackBufferWidth, 800u);
        ASSERT_EQ(pp.BackBufferHeight, 600u);
        m_Device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    }
    void TearDown() override {
        // TearDown also runs after a fatal failure in SetUp, so either pointer may still be null.
        if (m_Device) {
            EXPECT_EQ(m_Device->Release(), 0u);
        }
        if (m_D3D) m_D3D->Release();
        qirplat::DestroyHostWindow(m_Window);
    }

    // The host's usual states: alpha blending, modulate of texture and diffuse.
    void HostStates(DWORD filter = D3DTEXF_POINT) {
        m_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        m_Device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        // Alpha has to be set as well: by default the stage takes the texture's alpha alone, and
        // the diffuse alpha would not fade the picture.
        m_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        m_Device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        m_Device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        m_Device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        m_Device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    }

    // A 1024 x 1024 page as the engine makes it, with pixels at (px, py).
    IDirect3DTexture9* MakePage(int px, int py, int w, int h, uint32_t seed) {
        // The caller owns the one reference returned. The page is cleared first so that the area
        // around the picture is transparent. px + w and py + h must stay within 1024, or the copy
        // is refused.
        IDirect3DTexture9* tex = nullptr;
        EXPECT_EQ(D3DXCreateTexture(m_Device, 1024, 1024, D3DX_DEFAULT, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &tex),
                  D3D_OK);
        IDirect3DSurface9* level = nullptr;
        EXPECT_EQ(tex->GetSurfaceLevel(0, &level), D3D_OK);
        EXPECT_EQ(m_Device->ColorFill(level, nullptr, 0), D3D_OK);
        IDirect3DSurface9* sys = SystemSurface(w, h, seed);
        POINT at{px, py};
        EXPECT_EQ(m_Device->UpdateSurface(sys, nullptr, level, &at), D3D_OK);
        sys->Release();
        level->Release();
        return tex;
    }

    IDirect3DSurface9* SystemSurface(int w, int h, uint32_t seed) {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(m_Device->CreateOffscreenPlainSurface(w, h, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr), D3D_OK);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
        // Rows are stepped by Pitch in bytes, since it can be larger than w * 4.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] =
                    PatternPixel(x, y, seed);
        s->UnlockRect();
        return s;
    }

    // A fan of n triangles reads n + 2 vertices, so the default of 2 takes the four from Quad. A
    // scene must be open.
    void DrawFan(const Vertex* v, UINT primitives = 2) {
        ASSERT_EQ(m_Device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, primitives, v, sizeof(Vertex)), D3D_OK);
    }

    // A screen-aligned quad, corners top-left, top-right, bottom-right, bottom-left.
    static void Quad(Vertex* v, float x0, float y0, float x1, float y1, D3DCOLOR c, float u0 = 0, float v0 = 0,
                     float u1 = 1, float v1 = 1) {
        // The fan makes triangles 0-1-2 and 0-2-3, both clockwise on screen, so default culling
        // keeps them. With rhw at 1 the coordinates are plain screen pixels.
        v[0] = {x0, y0, 0, 1, c, u0, v0};
        v[1] = {x1, y0, 0, 1, c, u1, v0};
        v[2] = {x1, y1, 0, 1, c, u1, v1};
        v[3] = {x0, y1, 0, 1, c, u0, v1};
    }

    qirplat::Pixels Frame() {
        // The picture is read from the front buffer, because a discarded back buffer has no
        // dependable content after Present.
        EXPECT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        qirplat::Pixels p;
        EXPECT_TRUE(qirplat::ReadFrontBuffer(m_Device, p));
        return p;
    }

    HWND m_Window = nullptr;
    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Device = nullptr;
};

}  // namespace qirtest
