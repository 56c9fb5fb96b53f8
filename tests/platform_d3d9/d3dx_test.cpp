// D3DX over the software device: texture defaults, filtered surface loads and
// BMP files.
#include <cmath>
#include <filesystem>

#include "tests/platform_d3d9/device_fixture.h"
#include "tests/support/temp_dir.h"

namespace qirtest {
namespace {

using D3DXTest = DeviceTest;

// Joins n bytes from offset at, lowest byte first, as BMP stores its numbers. n may be at most 4,
// and at + n must stay within b, since nothing here checks the range.
uint32_t Le(const std::vector<unsigned char>& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= (uint32_t)b[at + i] << (8 * i);
    return v;
}

TEST_F(D3DXTest, CreateTextureFillsInItsDefaults) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(
        D3DXCreateTexture(m_Device, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &tex),
        D3D_OK);
    D3DSURFACE_DESC d;
    tex->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, 256u);
    EXPECT_EQ(d.Height, 256u);
    EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);  // the closest format the device has
    // Halving 256 down to 1 takes 8 steps, so a full chain has 9 levels.
    EXPECT_EQ(tex->GetLevelCount(), 9u);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);  // managed textures lock
    EXPECT_EQ(tex->UnlockRect(0), D3D_OK);
    tex->Release();
    EXPECT_EQ(D3DXCreateTexture(nullptr, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex), D3DERR_INVALIDCALL);
}

TEST_F(D3DXTest, SavesAnUncompressedBmpOfTheRectangle) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "Shots");
    IDirect3DSurface9* s = SystemSurface(5, 3, 4);
    const RECT r{1, 0, 4, 3};  // 3 pixels wide: rows of 9 bytes padded to 12
    // Windows path rules: either separator, and the folder's case ignored.
    std::string path = dir.Path().string() + "\\shots\\a.bmp";
    ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, s, nullptr, &r), D3D_OK);
    std::vector<unsigned char> b = dir.Read("Shots/a.bmp");
    ASSERT_EQ(b.size(), 54u + 12u * 3u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(Le(b, 2, 4), b.size());
    EXPECT_EQ(Le(b, 10, 4), 54u);  // pixels follow the headers
    EXPECT_EQ(Le(b, 14, 4), 40u);  // BITMAPINFOHEADER
    EXPECT_EQ(Le(b, 18, 4), 3u);
    EXPECT_EQ(Le(b, 22, 4), 3u);  // positive height: bottom-up
    EXPECT_EQ(Le(b, 26, 2), 1u);
    EXPECT_EQ(Le(b, 28, 2), 24u);
    EXPECT_EQ(Le(b, 30, 4), 0u);  // BI_RGB
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            // Rows are stored from the bottom: picture row 0 is stored row 2 and starts at 54 + 24
            // = 78.
            size_t at = 54 + (size_t)(2 - y) * 12 + (size_t)x * 3;
            // The file holds blue, green and red in that order, which Le turns into 0x00RRGGBB, so
            // alpha is masked off. The column is shifted by 1 because the rectangle starts there.
            uint32_t expect = PatternPixel(1 + x, y, 4) & 0x00FFFFFF;
            EXPECT_EQ(Le(b, at, 3), expect) << x << "," << y;
        }
    EXPECT_EQ(b[54 + 9], 0);  // padding

    std::string bad = dir.Path().string() + "/missing/b.bmp";
    EXPECT_EQ(D3DXSaveSurfaceToFileA(bad.c_str(), D3DXIFF_BMP, s, nullptr, nullptr), D3DERR_INVALIDCALL);
    // The surface is 5 wide, so a right edge of 6 is refused and not clipped.
    const RECT outside{0, 0, 6, 3};
    EXPECT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, s, nullptr, &outside), D3DERR_INVALIDCALL);
    s->Release();
}

// Bilinear sampling at the destination pixel centres, edges clamped.
uint32_t Reference(const qirplat::Pixels& src, const RECT& r, int dw, int dh, int x, int y) {
    int sw = r.right - r.left, sh = r.bottom - r.top;
    // Maps the centre of a destination pixel into source coordinates. Going from 64 to 20 columns,
    // x = 0 gives 0.5 * 3.2 - 0.5 = 1.1, which mixes nine tenths of column 1 with one tenth of
    // column 2.
    double fx = (x + 0.5) * sw / dw - 0.5, fy = (y + 0.5) * sh / dh - 0.5;
    // Enlarging can go below zero: 10 to 25 columns gives -0.3 at x = 0. floor yields -1 there,
    // where a plain cast would yield 0 and a negative weight.
    int x0 = (int)std::floor(fx), y0 = (int)std::floor(fy);
    double wx = fx - x0, wy = fy - y0;
    auto at = [&](int ix, int iy) {
        // Clamping is to the rectangle and not to the surface, so pixels just outside the source
        // area do not mix in.
        ix = std::clamp(ix, 0, sw - 1);
        iy = std::clamp(iy, 0, sh - 1);
        return src.At(r.left + ix, r.top + iy);
    };
    uint32_t out = 0;
    // Each 8-bit channel is weighted by itself. The four weights add up to 1, so the rounded value
    // still fits in 8 bits.
    for (int s = 0; s < 32; s += 8) {
        auto c = [&](int ix, int iy) { return (double)((at(ix, iy) >> s) & 0xFF); };
        double v = (1 - wx) * (1 - wy) * c(x0, y0) + wx * (1 - wy) * c(x0 + 1, y0) + (1 - wx) * wy * c(x0, y0 + 1) +
                   wx * wy * c(x0 + 1, y0 + 1);
        out |= (uint32_t)std::lround(v) << s;
    }
    return out;
}

TEST_F(D3DXTest, LinearLoadScalesLikeABilinearReduction) {
    IDirect3DSurface9* src = SystemSurface(64, 48, 6);
    qirplat::Pixels sp;
    ASSERT_TRUE(qirplat::ReadSurface(src, sp));
    // The cases cover an even reduction (64 x 48 to 20 x 15), an uneven one (48 x 40 to 16 x 30)
    // and an enlargement (10 x 4 to 25 x 9).
    struct Case {
        RECT srcRect;
        int dw, dh;
    } cases[] = {{{0, 0, 64, 48}, 20, 15}, {{8, 4, 56, 44}, 16, 30}, {{3, 5, 13, 9}, 25, 9}};
    for (const Case& c : cases) {
        IDirect3DSurface9* dst = nullptr;
        // Two extra pixels each way leave a one-pixel border around the destination rectangle.
        ASSERT_EQ(m_Device->CreateOffscreenPlainSurface(c.dw + 2, c.dh + 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &dst,
                                                        nullptr),
                  D3D_OK);
        const RECT dr{1, 1, 1 + c.dw, 1 + c.dh};
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(dst, nullptr, &dr, src, nullptr, &c.srcRect, D3DX_FILTER_LINEAR, 0),
                  D3D_OK);
        qirplat::Pixels dp;
        ASSERT_TRUE(qirplat::ReadSurface(dst, dp));
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x) {
                uint32_t got = dp.At(1 + x, 1 + y), want = Reference(sp, c.srcRect, c.dw, c.dh, x, y);
                // Channels are compared one at a time, with a difference of 1 allowed for
                // rounding.
                for (int s = 0; s < 32; s += 8)
                    ASSERT_LE(std::abs((int)((got >> s) & 0xFF) - (int)((want >> s) & 0xFF)), 1) << x << "," << y;
            }
        EXPECT_EQ(dp.At(0, 0), 0u);  // outside the destination rectangle: untouched
        EXPECT_EQ(dp.At(c.dw + 1, c.dh + 1), 0u);
        dst->Release();
    }

    // Same size with point filtering is an exact copy.
    IDirect3DSurface9* copy = nullptr;
    m_Device->CreateOffscreenPlainSurface(64, 48, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(copy, nullptr, nullptr, src, nullptr, nullptr, D3DX_FILTER_POINT, 0), D3D_OK);
    qirplat::Pixels cp;
    qirplat::ReadSurface(copy, cp);
    EXPECT_EQ(cp.argb, sp.argb);
    copy->Release();
    src->Release();
}

}  // namespace
}  // namespace qirtest
