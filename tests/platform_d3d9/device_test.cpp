// The software device's resource rules, Reset, Present and the front buffer.
#include "tests/platform_d3d9/device_fixture.h"

namespace qirtest {
namespace {

using DeviceRules = DeviceTest;

// UpdateSurface copies from system memory into the default pool and refuses the other directions.
// ColorFill accepts the render target's level but neither system memory nor the plain texture.
// Both reject a rectangle that leaves the surface and do not clip it.
TEST_F(DeviceRules, PoolsFollowD3D9sCopyFillAndLockRules) {
    IDirect3DSurface9* sys = SystemSurface(16, 8, 1);
    IDirect3DSurface9* sys2 = SystemSurface(16, 8, 2);
    IDirect3DTexture9* page = nullptr;
    ASSERT_EQ(D3DXCreateTexture(m_Device, 64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &page),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(page->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DTexture9* plain = nullptr;  // a default-pool texture that is no render target
    ASSERT_EQ(m_Device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr), D3D_OK);
    IDirect3DSurface9* plainLevel = nullptr;
    plain->GetSurfaceLevel(0, &plainLevel);

    // The 16 x 8 picture at (48, 56) ends exactly at the page's corner, (64, 64); one pixel
    // further it no longer fits. The 4 x 4 part does fit there, ending at (53, 61), so the same
    // point serves both outcomes.
    const POINT inside{48, 56}, outside{49, 57};
    const RECT srcPart{2, 1, 6, 5}, badSrc{0, 0, 17, 8};
    struct Copy {
        const char* name;
        IDirect3DSurface9 *src, *dst;
        const RECT* rect;
        const POINT* at;
        HRESULT expect;
    } copies[] = {
        {"system memory into the default pool", sys, level, nullptr, &inside, D3D_OK},
        {"a part of it", sys, level, &srcPart, &outside, D3D_OK},
        {"default pool as the source", level, plainLevel, nullptr, nullptr, D3DERR_INVALIDCALL},
        {"system memory as the destination", sys, sys2, nullptr, nullptr, D3DERR_INVALIDCALL},
        {"reaching past the destination", sys, level, nullptr, &outside, D3DERR_INVALIDCALL},
        {"reaching past the source", sys, level, &badSrc, nullptr, D3DERR_INVALIDCALL},
        {"onto itself", sys, sys, nullptr, nullptr, D3DERR_INVALIDCALL},
    };
    // The order matters: the part is copied over the full picture, and the pixel checks below look
    // for both.
    for (const Copy& c : copies) EXPECT_EQ(m_Device->UpdateSurface(c.src, c.rect, c.dst, c.at), c.expect) << c.name;

    qirplat::Pixels px;
    ASSERT_TRUE(qirplat::ReadSurface(level, px));
    EXPECT_EQ(px.At(48, 56), PatternPixel(0, 0, 1));
    EXPECT_EQ(px.At(63, 63), PatternPixel(15, 7, 1));
    // Three right and two down from (49, 57) is source (2 + 3, 1 + 2) = (5, 3). The first copy
    // alone would have left source pixel (4, 3) here.
    EXPECT_EQ(px.At(49 + 3, 57 + 2), PatternPixel(5, 3, 1));

    // A locked surface takes part in no copy; a second lock fails.
    D3DLOCKED_RECT lr;
    ASSERT_EQ(sys->LockRect(&lr, nullptr, 0), D3D_OK);
    // 16 pixels take 64 bytes; the larger pitch catches code that takes rows to be packed.
    EXPECT_GT(lr.Pitch, 16 * 4);
    EXPECT_EQ(sys->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_Device->UpdateSurface(sys, nullptr, level, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(sys->UnlockRect(), D3D_OK);
    EXPECT_EQ(sys->UnlockRect(), D3DERR_INVALIDCALL);
    // Video memory cannot be locked.
    EXPECT_EQ(level->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);

    // The right edge is exclusive: 64 is the last value allowed, and 65 is refused although the
    // rectangle starts inside.
    const RECT fillInside{0, 0, 64, 64}, fillOutside{60, 60, 65, 64};
    EXPECT_EQ(m_Device->ColorFill(level, &fillInside, 0x11223344), D3D_OK);
    EXPECT_EQ(m_Device->ColorFill(level, &fillOutside, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_Device->ColorFill(sys, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_Device->ColorFill(plainLevel, nullptr, 0), D3DERR_INVALIDCALL);
    ASSERT_TRUE(qirplat::ReadSurface(level, px));
    EXPECT_EQ(px.At(63, 0), 0x11223344u);

    // Drawing needs a scene; system-memory textures cannot be set.
    Vertex v[4];
    Quad(v, 0, 0, 4, 4, 0xFFFFFFFF);
    EXPECT_EQ(m_Device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(Vertex)), D3DERR_INVALIDCALL);
    IDirect3DTexture9* sysTex = nullptr;
    ASSERT_EQ(m_Device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sysTex, nullptr), D3D_OK);
    EXPECT_EQ(m_Device->SetTexture(0, sysTex), D3DERR_INVALIDCALL);
    // Starts as a valid pointer, so the null check shows that a failed create clears its output.
    // sys keeps its own copy of the pointer, so the surface can still be released.
    IDirect3DSurface9* managed = sys;
    EXPECT_EQ(m_Device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(managed, nullptr);

    sysTex->Release();
    plainLevel->Release();
    plain->Release();
    level->Release();
    page->Release();
    sys2->Release();
    sys->Release();
}

TEST_F(DeviceRules, SurfaceLevelsShareTheTexturesCount) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(D3DXCreateTexture(m_Device, 1024, 1024, D3DX_DEFAULT, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                D3DPOOL_DEFAULT, &tex),
              D3D_OK);
    // 1024 is halved ten times to reach 1, hence 11 levels.
    EXPECT_EQ(tex->GetLevelCount(), 11u);
    D3DSURFACE_DESC d;
    ASSERT_EQ(tex->GetLevelDesc(0, &d), D3D_OK);
    EXPECT_EQ(d.Width, 1024u);
    EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(0, &level), D3D_OK);
    // One reference from creation and one from GetSurfaceLevel make 2, so this gives 3. The level
    // has no count of its own.
    EXPECT_EQ(tex->AddRef(), 3u);
    EXPECT_EQ(tex->Release(), 2u);
    EXPECT_EQ(tex->Release(), 1u);  // the level still holds it
    EXPECT_EQ(level->GetDesc(&d), D3D_OK);
    EXPECT_EQ(level->Release(), 0u);
}

// Reset works once the caller holds no default-pool resource. A refused Reset leaves the device in
// a state where Present fails until a later Reset succeeds, so the steps depend on their order.
TEST_F(DeviceRules, ResetIsRefusedWhileADefaultPoolResourceLives) {
    IDirect3DTexture9* page = MakePage(0, 0, 8, 8, 1);
    IDirect3DSurface9* sys = SystemSurface(8, 8, 2);  // system memory does not count
    IDirect3DSurface9* level = nullptr;
    page->GetSurfaceLevel(0, &level);
    m_Device->SetTexture(0, page);
    m_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);

    // The size is left at zero, so a successful Reset fills it in from the window.
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    EXPECT_EQ(m_Device->Reset(&pp), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_Device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // The level shares the texture's count, so this takes it from 2 to 1.
    level->Release();
    EXPECT_EQ(m_Device->Reset(&pp), D3DERR_INVALIDCALL);  // the texture itself still lives

    // Released while still set on a stage: the device's hold does not count.
    EXPECT_EQ(page->Release(), 0u);
    EXPECT_EQ(m_Device->Reset(&pp), D3D_OK);
    EXPECT_EQ(pp.BackBufferWidth, 800u);
    EXPECT_EQ(m_Device->TestCooperativeLevel(), D3D_OK);
    IDirect3DBaseTexture9* bound = nullptr;
    EXPECT_EQ(m_Device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    // Starts non-zero, so the FALSE below must have been written by the call.
    DWORD value = 1;
    m_Device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, (DWORD)FALSE);  // every state back to its default
    EXPECT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // A held back buffer also blocks it.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(m_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    EXPECT_EQ(m_Device->Reset(&pp), D3DERR_INVALIDCALL);
    back->Release();
    EXPECT_EQ(m_Device->Reset(&pp), D3D_OK);
    sys->Release();
}

TEST_F(DeviceRules, DefaultStatesAreD3D9s) {
    struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } rs[] = {{D3DRS_ALPHABLENDENABLE, FALSE},
              {D3DRS_SRCBLEND, D3DBLEND_ONE},
              {D3DRS_DESTBLEND, D3DBLEND_ZERO},
              {D3DRS_CULLMODE, D3DCULL_CCW},
              {D3DRS_BLENDOP, D3DBLENDOP_ADD}};
    for (auto& r : rs) {
        DWORD v = 0;
        EXPECT_EQ(m_Device->GetRenderState(r.state, &v), D3D_OK);
        EXPECT_EQ(v, r.value) << r.state;
    }
    // With these defaults stage 0 multiplies the texture colour by the current colour, which at
    // the first stage is the diffuse one, but takes alpha from its first argument alone. Stage 1
    // is disabled and ends the chain.
    struct {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE type;
        DWORD value;
    } ts[] = {{0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
              {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLORARG2, D3DTA_CURRENT},
              {0, D3DTSS_ALPHAARG2, D3DTA_CURRENT}, {1, D3DTSS_COLOROP, D3DTOP_DISABLE}};
    for (auto& t : ts) {
        DWORD v = 0;
        EXPECT_EQ(m_Device->GetTextureStageState(t.stage, t.type, &v), D3D_OK);
        EXPECT_EQ(v, t.value) << t.stage << "/" << t.type;
    }
    DWORD v = 0;
    m_Device->GetSamplerState(0, D3DSAMP_MAGFILTER, &v);
    EXPECT_EQ(v, (DWORD)D3DTEXF_POINT);
    m_Device->GetSamplerState(0, D3DSAMP_ADDRESSU, &v);
    EXPECT_EQ(v, (DWORD)D3DTADDRESS_WRAP);
    // A state number out of range is reported as an error and not ignored.
    EXPECT_EQ(m_Device->SetRenderState((D3DRENDERSTATETYPE)4000, 0), D3DERR_INVALIDCALL);
}

TEST_F(DeviceRules, PresentFeedsTheSinkAndFrontBufferDataPlacesTheWindow) {
    // The two offsets differ and are not zero, so swapped axes or a missing offset would show in
    // the pixel checks.
    qirplat::SetWindowScreenPos(m_Window, 213, 97);
    int calls = 0, pitch = 0;
    uint32_t corner = 0;
    // The sink holds locals of this test by reference, so it is unset before the test returns.
    qirplat::SetPresentSink(m_Device, [&](HWND w, const uint8_t* bgra, int width, int height, int p) {
        ++calls;
        EXPECT_EQ(w, m_Window);
        EXPECT_EQ(width, 800);
        EXPECT_EQ(height, 600);
        pitch = p;
        // Row 599, pixel 799 is the bottom-right corner, so rows arrive top first. Stepping by p
        // and not by 3200 allows for padded rows.
        corner = reinterpret_cast<const uint32_t*>(bgra + 599 * p)[799];
    });
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00336699, 1.0f, 0);
    // One pixel with its own colour and half alpha: the sink gets 0x80FF0000 unchanged, while the
    // desktop copy below reports 0xFFFF0000.
    D3DRECT spot{799, 599, 800, 600};
    m_Device->Clear(1, &spot, D3DCLEAR_TARGET, 0x80FF0000, 1.0f, 0);
    ASSERT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(calls, 1);
    EXPECT_GE(pitch, 3200);
    EXPECT_EQ(corner, 0x80FF0000u);

    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    IDirect3DSurface9* small = nullptr;
    ASSERT_EQ(m_Device->CreateOffscreenPlainSurface(800, 600, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &small, nullptr),
              D3D_OK);
    EXPECT_EQ(m_Device->GetFrontBufferData(0, small), D3DERR_INVALIDCALL);  // not the desktop's size
    small->Release();
    IDirect3DSurface9* cap = nullptr;
    // GetFrontBufferData copies the whole desktop, so its target must have the screen's size, and
    // the window is found inside it by offset.
    ASSERT_EQ(m_Device->CreateOffscreenPlainSurface(sw, sh, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &cap, nullptr), D3D_OK);
    ASSERT_EQ(m_Device->GetFrontBufferData(0, cap), D3D_OK);
    qirplat::Pixels px;
    ASSERT_TRUE(qirplat::ReadSurface(cap, px));

    // The client area, as the window rectangle less frame and caption gives it.
    RECT wr;
    ASSERT_TRUE(GetWindowRect(m_Window, &wr));
    // GetWindowRect includes frame and caption; adding their sizes to its corner gives back the
    // client position set at the start.
    const int left = wr.left + GetSystemMetrics(SM_CXFIXEDFRAME);
    const int top = wr.top + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFIXEDFRAME);
    EXPECT_EQ(left, 213);
    EXPECT_EQ(top, 97);
    EXPECT_EQ(px.At(left, top), 0xFF336699u);  // the screen has no alpha
    EXPECT_EQ(px.At(left + 799, top + 599), 0xFFFF0000u);
    // Pixels just outside the client area are black, which pins its edges. The reads go as far as
    // column 1013 and row 697, so the screen must be at least 1014 by 698.
    EXPECT_EQ(px.At(left - 1, top), 0xFF000000u);
    EXPECT_EQ(px.At(left + 800, top + 599), 0xFF000000u);
    EXPECT_EQ(px.At(left + 799, top + 600), 0xFF000000u);
    EXPECT_EQ(px.At(0, 0), 0xFF000000u);
    cap->Release();
    qirplat::SetPresentSink(m_Device, nullptr);
}

}  // namespace
}  // namespace qirtest
