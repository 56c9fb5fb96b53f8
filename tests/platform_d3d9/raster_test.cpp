// Exact pixels of the software device's rasteriser.
#include <algorithm>
#include <cmath>
#include <random>

#include "tests/platform_d3d9/device_fixture.h"

namespace qirtest {
namespace {

// Draws small sets of pretransformed triangles and quads through the Direct3D 9 device, reads the
// frame back and compares it with values computed here from the Direct3D fill, sampling and
// blending rules. The parameterised tests run twice, with the quad fast path off and on, against
// the same expectations; the last test draws one random scene both ways and compares the two
// frames. The tests share one order of calls: set states, clear, draw between BeginScene and
// EndScene, then take the frame. Pixel centres lie at integer coordinates, which is why many quads
// start at -0.5.
constexpr D3DCOLOR kClear = 0xFF102030;
constexpr D3DCOLOR kInk = 0xFFE0C0A0;

class RasterTest : public DeviceTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The switch is set on the device itself, so the base set-up has to come first.
        qirplat::SetQuadFastPath(m_Device, GetParam());
    }
};

// Bool() yields false and true, so each TEST_P here becomes two tests. The suffix tells in a
// failure report which path drew the wrong pixel.
INSTANTIATE_TEST_SUITE_P(Paths, RasterTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "FastPath" : "GeneralRasteriser"); });

// The float corners are what is drawn, the integers what must be filled. An empty range such as 0,
// 0, 0, 0 expects no pixel at all.
struct FillCase {
    float x0, y0, x1, y1;
    int px0, py0, px1, py1;  // the pixels covered: [px0, px1) x [py0, py1)
};

// A pixel n is filled when x0 <= n < x1, so the range runs from ceil(x0) up to, but not including,
// ceil(x1). For 1.5 to 5.5 that gives 2 to 5; for 3.1 to 3.9 both ends round up to 4 and nothing
// is filled.
TEST_P(RasterTest, UntexturedQuadEdgesFollowTheTopLeftRule) {
    const FillCase cases[] = {
        {0, 0, 5, 5, 0, 0, 5, 5},  // 25 pixels: right and bottom edges excluded
        {-0.5f, -0.5f, 3.5f, 3.5f, 0, 0, 4, 4},
        {1.5f, 2.5f, 5.5f, 6.0f, 2, 3, 6, 6},  // centres on the left and top edges are in
        {0.25f, 0.75f, 2.75f, 2.25f, 1, 1, 3, 3},
        {3.1f, 3, 3.9f, 9, 0, 0, 0, 0},  // narrower than a pixel, no centre inside
        {3, 3, 3.4f, 9, 3, 3, 4, 9},     // a sliver whose left edge runs through centres
        {-10, -10, 2, 1, 0, 0, 2, 1},    // clipped by the target
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
        ASSERT_EQ(m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0), D3D_OK);
        m_Device->SetTexture(0, nullptr);
        ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
        Vertex v[4];
        Quad(v, c.x0, c.y0, c.x1, c.y1, kInk);
        DrawFan(v);
        ASSERT_EQ(m_Device->EndScene(), D3D_OK);
        qirplat::Pixels f = Frame();
        // The 12 x 12 window reaches past the largest expected range (6 across, 9 down), so a fill
        // that spills over the right or bottom edge is caught too.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                bool in = x >= c.px0 && x < c.px1 && y >= c.py0 && y < c.py1;
                ASSERT_EQ(f.At(x, y), in ? kInk : kClear) << "pixel " << x << "," << y;
            }
    }
}

// Centres with x == y lie exactly on the shared edge. It is a left edge for the upper triangle,
// which therefore owns those five pixels: 5 + 4 + 3 + 2 + 1 = 15, leaving 4 + 3 + 2 + 1 = 10 for
// the lower one.
TEST_P(RasterTest, SharedDiagonalGivesEachPixelToOneTriangle) {
    // The 5 x 5 square split along its diagonal: 15 pixels and 10 pixels.
    const Vertex upper[3] = {
        {0, 0, 0, 1, 0xFF0000FF, 0, 0}, {5, 0, 0, 1, 0xFF0000FF, 0, 0}, {5, 5, 0, 1, 0xFF0000FF, 0, 0}};
    const Vertex lower[3] = {
        {0, 0, 0, 1, 0xFF00FF00, 0, 0}, {5, 5, 0, 1, 0xFF00FF00, 0, 0}, {0, 5, 0, 1, 0xFF00FF00, 0, 0}};
    // Cleared to zero so that an unfilled pixel differs from both opaque triangle colours; a gap
    // along the diagonal then shows up as c == 0.
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    m_Device->SetTexture(0, nullptr);
    m_Device->BeginScene();
    ASSERT_EQ(m_Device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, upper, sizeof(Vertex)), D3D_OK);
    // Drawn second on purpose for the count: if this triangle also claimed the diagonal it would
    // overwrite blue, and the totals would become 10 and 15.
    ASSERT_EQ(m_Device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, lower, sizeof(Vertex)), D3D_OK);
    m_Device->EndScene();
    qirplat::Pixels f = Frame();
    int blue = 0, green = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint32_t c = f.At(x, y);
            if (c == 0xFF0000FF) {
                ++blue;
                EXPECT_LE(y, x);
            }
            if (c == 0xFF00FF00) {
                ++green;
                EXPECT_GT(y, x);
            }
            EXPECT_EQ(c != 0, x < 5 && y < 5) << x << "," << y;
        }
    EXPECT_EQ(blue, 15);
    EXPECT_EQ(green, 10);
}

TEST_P(RasterTest, CounterClockwiseTrianglesAreCulledByDefault) {
    Vertex v[4];
    Quad(v, 10, 10, 20, 20, kInk);
    std::swap(v[1], v[3]);  // the same quad, wound the other way
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
    m_Device->BeginScene();
    DrawFan(v);
    m_Device->EndScene();
    // No cull mode has been set up to here, so this checks the device's default state as well as
    // the winding test.
    EXPECT_EQ(Frame().At(15, 15), kClear);
    // The same vertices are drawn again without another clear, so the change of cull mode alone
    // accounts for the ink that appears.
    m_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_Device->BeginScene();
    DrawFan(v);
    m_Device->EndScene();
    EXPECT_EQ(Frame().At(15, 15), kInk);
}

struct TexelMapCase {
    const char* name;
    float offset;   // added to the integer vertex positions
    double uvBias;  // added to the top and left texture coordinates
};

// With vertices at -0.5, pixel x samples the middle of texel x. In the second case the bias is
// applied to the left and top only, so the sample drifts within its texel: at x = 0 it is just
// under 112.5, at x = 799 about 911.0006, barely inside texel 911. A small loss of precision in
// the interpolation would pick the neighbour there.
TEST_P(RasterTest, FullScreenImageMapsTexelForTexel) {
    // As the player draws an 800 x 600 image from its page: point sampling,
    // either vertices moved by half a pixel or texture coordinates moved by
    // (just under) half a texel.
    const TexelMapCase cases[] = {{"vertices at -0.5", -0.5f, 0.0}, {"layer coordinates", 0.0f, 0.000488281}};
    const int pageX = 112, pageY = 48;
    IDirect3DTexture9* page = MakePage(pageX, pageY, 800, 600, 7);
    HostStates(D3DTEXF_POINT);
    for (const TexelMapCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
        m_Device->BeginScene();
        m_Device->SetTexture(0, page);
        Vertex v[4];
        Quad(v, 0 + c.offset, 0 + c.offset, 800 + c.offset, 600 + c.offset, 0xFFFFFFFF,
             (float)(pageX / 1024.0 + c.uvBias), (float)(pageY / 1024.0 + c.uvBias), (pageX + 800) / 1024.0f,
             (pageY + 600) / 1024.0f);
        DrawFan(v);
        m_Device->EndScene();
        qirplat::Pixels f = Frame();
        int wrong = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                // The last argument must equal the one given to MakePage. The coordinates are
                // relative to the image, not to its place on the page.
                uint32_t t = PatternPixel(x, y, 7);
                // Blended over the clear colour by the texel's own alpha.
                uint32_t a = t >> 24, expect = 0;
                for (int s = 0; s < 32; s += 8) {
                    // All four channels go through the same formula, alpha included. For example,
                    // a channel of 0xFF with alpha 0x80 over 0x10 gives (255 * 128 + 16 * 127) /
                    // 255 = 135.97, so 136.
                    uint32_t sc = (t >> s) & 0xFF, dc = (kClear >> s) & 0xFF;
                    expect |= (uint32_t)std::lround((sc * a + dc * (255 - a)) / 255.0) << s;
                }
                // Mismatches are counted rather than asserted one by one, since a shifted image
                // could otherwise print up to 480,000 failures.
                if (f.At(x, y) != expect) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
    // A Direct3D 9 device holds a reference to a bound texture, so it is unbound before the test
    // gives up its own.
    m_Device->SetTexture(0, nullptr);
    page->Release();
}

TEST_P(RasterTest, QuarterTurnedQuadShowsItsTextureTurned) {
    // A 40 x 20 image turned clockwise by 90 degrees about its bottom-right
    // corner at (300, 200): its column i lands on screen row 160 + i, its row
    // j on screen column 319 - j. Texture coordinates vary along y here, so
    // the general rasteriser draws it.
    IDirect3DTexture9* page = MakePage(0, 0, 40, 20, 3);
    m_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);  // colour only: no blending to undo
    m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
    m_Device->BeginScene();
    m_Device->SetTexture(0, page);
    const float u1 = 40 / 1024.0f, v1 = 20 / 1024.0f;
    const Vertex v[4] = {
        {319.5f, 159.5f, 0, 1, 0xFFFFFFFF, 0, 0},    // image top-left
        {319.5f, 199.5f, 0, 1, 0xFFFFFFFF, u1, 0},   // top-right
        {299.5f, 199.5f, 0, 1, 0xFFFFFFFF, u1, v1},  // bottom-right
        {299.5f, 159.5f, 0, 1, 0xFFFFFFFF, 0, v1},   // bottom-left
    };
    DrawFan(v);
    m_Device->EndScene();
    qirplat::Pixels f = Frame();
    // The scan goes ten pixels beyond the image on all four sides, so a quad that is displaced or
    // too large fails as well.
    for (int y = 150; y < 210; ++y)
        for (int x = 290; x < 330; ++x) {
            // The inverse of the turn: pixel (319, 160) gives i = 0, j = 0, the image's top-left
            // texel, and pixel (300, 199) gives i = 39, j = 19, its bottom-right one.
            int i = y - 160, j = 319 - x;
            bool in = i >= 0 && i < 40 && j >= 0 && j < 20;
            // With the alpha stage disabled, alpha comes from the vertex colour, 0xFF, so the
            // pattern's own alpha is replaced in the expected value.
            uint32_t expect = in ? (PatternPixel(i, j, 3) & 0x00FFFFFF) | 0xFF000000 : kClear;
            ASSERT_EQ(f.At(x, y), expect) << x << "," << y;
        }
    m_Device->SetTexture(0, nullptr);
    page->Release();
}

TEST_P(RasterTest, RotatedQuadCoversAndSamplesWhatTheRotationGives) {
    // A 64 x 32 image turned by 30 degrees: every pixel whose centre is
    // clearly inside shows the texel its centre maps back to; every pixel
    // clearly outside is untouched.
    const int w = 64, h = 32;
    IDirect3DTexture9* page = MakePage(0, 0, w, h, 5);
    m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
    m_Device->BeginScene();
    m_Device->SetTexture(0, page);
    const double a = 30 * 3.14159265358979 / 180, c = std::cos(a), s = std::sin(a);
    const double cx = 200.3, cy = 150.7;  // where the image's top-left corner goes
    // Rotates an image point about the image's top-left corner, then moves it to (cx, cy). The
    // corner (64, 0) lands at about (255.73, 182.70).
    auto place = [&](double x, double y, float u, float v) {
        return Vertex{(float)(cx + c * x - s * y), (float)(cy + s * x + c * y), 0, 1, 0xFFFFFFFF, u, v};
    };
    const Vertex v[4] = {place(0, 0, 0, 0), place(w, 0, w / 1024.0f, 0), place(w, h, w / 1024.0f, h / 1024.0f),
                         place(0, h, 0, h / 1024.0f)};
    DrawFan(v);
    m_Device->EndScene();
    qirplat::Pixels f = Frame();
    int inside = 0;
    // The turned image spans roughly x 184 to 256 and y 150 to 211, so this box also holds plenty
    // of pixels that must stay clear.
    for (int y = 120; y < 240; ++y)
        for (int x = 150; x < 280; ++x) {
            // The pixel centre back in image space.
            double dx = x - (double)v[0].x, dy = y - (double)v[0].y;
            // The opposite rotation. Pixel (210, 160) has dx = 9.7 and dy = 9.3, which gives ix =
            // 13.05 and iy = 3.20, so it must show texel (13, 3).
            double ix = c * dx + s * dy, iy = -s * dx + c * dy;
            const double margin = 0.01;  // beyond vertex and texel-coordinate rounding
            bool clearlyIn = ix > margin && iy > margin && ix < w - margin && iy < h - margin;
            // Not the complement of clearlyIn: pixels within the margin of an edge belong to
            // neither group and go unchecked, because rounding may decide them either way.
            bool clearlyOut = ix < -margin || iy < -margin || ix > w + margin || iy > h + margin;
            if (clearlyOut) {
                EXPECT_EQ(f.At(x, y), kClear) << x << "," << y;
            }
            if (!clearlyIn) continue;
            double fx = ix - std::floor(ix), fy = iy - std::floor(iy);
            if (fx < margin || fx > 1 - margin || fy < margin || fy > 1 - margin) continue;  // on a texel edge
            ++inside;
            uint32_t t = PatternPixel((int)ix, (int)iy, 5);
            EXPECT_EQ(f.At(x, y) & 0x00FFFFFF, t & 0x00FFFFFF) << x << "," << y;
        }
    // Without this the loop could pass by skipping everything. Of about 2048 covered pixels at
    // least 1639 must really have been compared.
    EXPECT_GT(inside, w * h * 8 / 10);
    m_Device->SetTexture(0, nullptr);
    page->Release();
}

TEST_P(RasterTest, InterpolatesColoursAndPerspectiveCorrectTextureCoordinates) {
    // Colours: the corners' colours weighted by the pixel centre's barycentric
    // coordinates (within rounding).
    const Vertex tri[3] = {
        {0, 0, 0, 1, 0xFFFF0000, 0, 0}, {40, 0, 0, 1, 0xFF00FF00, 0, 0}, {0, 40, 0, 1, 0xFF0000FF, 0, 0}};
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    m_Device->SetTexture(0, nullptr);
    m_Device->BeginScene();
    ASSERT_EQ(m_Device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(Vertex)), D3D_OK);
    m_Device->EndScene();
    qirplat::Pixels f = Frame();
    // Stops short of x + y == 40, since centres on the slanted edge are not filled. Pixel (9, 12)
    // has weights g = 0.225, b = 0.3 and r = 0.475, so red must be within one step of 121.1.
    for (int y = 0; y < 40; y += 3)
        for (int x = 0; x + y < 40; x += 3) {
            double g = x / 40.0, b = y / 40.0, r = 1 - g - b;
            uint32_t c = f.At(x, y);
            EXPECT_NEAR((int)((c >> 16) & 0xFF), 255 * r, 1.0) << x << "," << y;
            EXPECT_NEAR((int)((c >> 8) & 0xFF), 255 * g, 1.0) << x << "," << y;
            EXPECT_NEAR((int)(c & 0xFF), 255 * b, 1.0) << x << "," << y;
        }

    // Texture coordinates: u / w and 1 / w interpolate linearly on the
    // screen, u itself does not. Texel i of a 64 x 1 strip has red 4i.
    IDirect3DTexture9* strip = nullptr;
    ASSERT_EQ(m_Device->CreateTexture(64, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &strip, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(strip->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // The strip has a single row, so the pitch is not needed. The largest red is 4 * 63 = 252,
    // which still fits its byte.
    for (int i = 0; i < 64; ++i) static_cast<uint32_t*>(lr.pBits)[i] = 0xFF000000u | (uint32_t)(4 * i) << 16;
    strip->UnlockRect(0);
    // Used as the vertices' 1 / w, so the right edge has w = 4 and counts a quarter as much as the
    // left in the interpolation.
    const float far = 0.25f;
    const Vertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                            {63.5f, -0.5f, 0, far, 0xFFFFFFFF, 1, 0},
                            {63.5f, 3.5f, 0, far, 0xFFFFFFFF, 1, 1},
                            {-0.5f, 3.5f, 0, 1, 0xFFFFFFFF, 0, 1}};
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    m_Device->BeginScene();
    m_Device->SetTexture(0, strip);
    DrawFan(quad);
    m_Device->EndScene();
    f = Frame();
    int checked = 0;
    for (int x = 0; x < 64; ++x) {
        // The interpolated u / w divided by the interpolated 1 / w, in texels. At x = 32, t is
        // 0.508 and u comes to 13.12, so red must be 52; plain linear interpolation would give
        // texel 32.
        double t = (x + 0.5) / 64, u = (far * t) / ((1 - t) + far * t) * 64;
        if (u - std::floor(u) < 0.01 || u - std::floor(u) > 0.99) continue;
        ++checked;
        EXPECT_EQ((f.At(x, 2) >> 16) & 0xFF, 4 * (uint32_t)u) << x;
    }
    // Guards against the skip above leaving too little to test; only samples close to a texel edge
    // may drop out.
    EXPECT_GT(checked, 50);
    m_Device->SetTexture(0, nullptr);
    strip->Release();
}

TEST_P(RasterTest, LinearFilteringWeighsTheTwoNearestTexelCentres) {
    // A black texel beside a white one, stretched over 16 pixels with clamping:
    // pixel x samples at (x + 0.5) / 8 texels, between the centres 0.5 and 1.5.
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(m_Device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < 2; ++y) {
        // Rows are stepped by Pitch, which may be larger than the two texels a row holds.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch);
        row[0] = 0xFF000000;
        row[1] = 0xFFFFFFFF;
    }
    tex->UnlockRect(0);
    m_Device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Pixels 0 to 3 and 12 to 15 sample outside the two texel centres. Wrapping would mix in the
    // texel from the opposite side there; clamping keeps them pure black and pure white.
    m_Device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    m_Device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    m_Device->BeginScene();
    m_Device->SetTexture(0, tex);
    Vertex v[4];
    Quad(v, -0.5f, -0.5f, 15.5f, 3.5f, 0xFFFFFFFF);
    DrawFan(v);
    m_Device->EndScene();
    qirplat::Pixels f = Frame();
    for (int x = 0; x < 16; ++x) {
        // The weight of the white texel. Pixel 7 samples at 0.9375 texels, so its weight is 0.4375
        // and its value about 111.6.
        double w = std::clamp((x + 0.5) / 8 - 0.5, 0.0, 1.0);
        EXPECT_NEAR((int)(f.At(x, 1) & 0xFF), 255 * w, 1.0) << x;
    }
    m_Device->SetTexture(0, nullptr);
    tex->Release();
}

// dest is the clear colour and texel fills the whole texture. When textured is false nothing is
// bound and texel has no effect.
struct BlendCase {
    const char* name;
    D3DCOLOR dest, texel, diffuse;
    bool textured;
    DWORD src, dst;
    D3DCOLOR expect;
};

TEST_P(RasterTest, ModulateAndBlendAsTheHostSetsThem) {
    // Modulate: x * y / 255 rounded; blend: (s * fs + d * fd) / 255 rounded.
    const BlendCase cases[] = {
        // alpha 0x80 * 0xC0 / 255 = 96.4 -> 0x60; red (255*96 + 0x20*159) / 255 = 115.95 -> 0x74
        {"modulate then alpha blend", 0xFF204060, 0x80FF8000, 0xC0FFFFFF, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
         0xC374583C},
        // colour 0x80 * 0x40 / 255 = 32.1 -> 0x20 (opaque: the texel replaces the target)
        {"modulate colours", 0xFF000000, 0xFF80FF40, 0xFF4080FF, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
         0xFF208040},
        {"transparent texel keeps the target", 0xFF123456, 0x00FFFFFF, 0xFFFFFFFF, true, D3DBLEND_SRCALPHA,
         D3DBLEND_INVSRCALPHA, 0xFF123456},
        {"untextured reads white", 0xFF000000, 0, 0x80FF0000, false, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
         0xBF800000},
        {"additive saturates", 0xFFF01010, 0xFF808080, 0xFFFFFFFF, true, D3DBLEND_ONE, D3DBLEND_ONE, 0xFFFF9090},
        {"zero and source colour", 0xFF808080, 0xFF40FF00, 0xFFFFFFFF, true, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR,
         0xFF208000},
    };
    HostStates();
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9* tex = nullptr;
        // Made as a render target in the default pool because Direct3D 9's ColorFill does not
        // accept surfaces of managed textures.
        ASSERT_EQ(
            m_Device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr),
            D3D_OK);
        IDirect3DSurface9* level = nullptr;
        tex->GetSurfaceLevel(0, &level);
        // A uniform texture makes the result independent of filtering and of texture coordinates,
        // leaving just the arithmetic under test.
        m_Device->ColorFill(level, nullptr, c.texel);
        level->Release();
        m_Device->SetRenderState(D3DRS_SRCBLEND, c.src);
        m_Device->SetRenderState(D3DRS_DESTBLEND, c.dst);
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, c.dest, 1.0f, 0);
        m_Device->BeginScene();
        m_Device->SetTexture(0, c.textured ? tex : nullptr);
        Vertex v[4];
        // Covers pixels 10 to 13 both ways, so (11, 11) is inside and (8, 8) must still hold the
        // clear colour.
        Quad(v, 9.5f, 9.5f, 13.5f, 13.5f, c.diffuse);
        DrawFan(v);
        m_Device->EndScene();
        qirplat::Pixels f = Frame();
        EXPECT_EQ(f.At(11, 11), c.expect) << std::hex << f.At(11, 11);
        EXPECT_EQ(f.At(8, 8), c.dest);
        m_Device->SetTexture(0, nullptr);
        tex->Release();
    }
}

// A plain TEST, since both paths have to run within one test for their frames to be compared.
TEST(RasterFastPath, GivesTheGeneralRasterisersPixels) {
    // Scaled, offset and wrapped quads under every state combination the fast
    // path takes, drawn once with it and once without.
    struct States {
        DWORD filter, address, src, dst;
        bool blend;
        DWORD colorOp, alphaOp;
    };
    const States states[] = {
        {D3DTEXF_POINT, D3DTADDRESS_WRAP, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, D3DTOP_MODULATE,
         D3DTOP_MODULATE},
        {D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, D3DTOP_MODULATE,
         D3DTOP_SELECTARG1},
        {D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DBLEND_ONE, D3DBLEND_ONE, true, D3DTOP_SELECTARG1, D3DTOP_MODULATE},
        {D3DTEXF_POINT, D3DTADDRESS_CLAMP, D3DBLEND_ONE, D3DBLEND_ZERO, false, D3DTOP_ADD, D3DTOP_SELECTARG2},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-40, 300), size(1, 260), uv(-0.3f, 1.3f);
    qirplat::Pixels frames[2];
    for (int pass = 0; pass < 2; ++pass) {
        // A fixture driven by hand, so that a single test can have two devices in turn. TestBody
        // is pure virtual in gtest and needs a body; the using declarations make the fixture's
        // protected members reachable from here.
        struct Runner : DeviceTest {
            void TestBody() override {}
            using DeviceTest::Frame;
            using DeviceTest::m_Device;
            using DeviceTest::MakePage;
            using DeviceTest::Quad;
            using DeviceTest::SetUp;
            using DeviceTest::TearDown;
        } r;
        r.SetUp();
        qirplat::SetQuadFastPath(r.m_Device, pass == 0);
        // Both passes must draw the same random quads. Without the new seed the second pass would
        // go on in the sequence and the frames could not match.
        rng.seed(11);
        IDirect3DTexture9* page = r.MakePage(0, 0, 1024, 1024, 9);
        r.m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
        r.m_Device->BeginScene();
        r.m_Device->SetTexture(0, page);
        for (int i = 0; i < 48; ++i) {
            // The four states take turns, twelve quads each. Quads overlap and later ones may
            // blend over earlier ones, so the order of drawing is part of the result.
            const States& s = states[i % 4];
            IDirect3DDevice9* d = r.m_Device;
            d->SetSamplerState(0, D3DSAMP_MINFILTER, s.filter);
            d->SetSamplerState(0, D3DSAMP_MAGFILTER, s.filter);
            d->SetSamplerState(0, D3DSAMP_ADDRESSU, s.address);
            d->SetSamplerState(0, D3DSAMP_ADDRESSV, s.address);
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, s.blend);
            d->SetRenderState(D3DRS_SRCBLEND, s.src);
            d->SetRenderState(D3DRS_DESTBLEND, s.dst);
            d->SetTextureStageState(0, D3DTSS_COLOROP, s.colorOp);
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, s.alphaOp);
            // Separate declarations fix the order of the random draws; as arguments of one call
            // their order would be unspecified.
            float x = pos(rng), y = pos(rng), w = size(rng), h = size(rng);
            float u0 = uv(rng), v0 = uv(rng), u1 = uv(rng), v1 = uv(rng);
            // Sets one alpha bit, so alpha is at least 0x40 and no quad is too faint to reveal a
            // difference.
            D3DCOLOR c = (D3DCOLOR)rng() | 0x40000000;
            // A third of the quads start on a pixel boundary, as a texel-aligned image does. Steps
            // of 3 and 4 share no factor, so each state set gets four such quads.
            if (i % 3 == 0) x = std::round(x) - 0.5f, y = std::round(y) - 0.5f;
            Vertex v[4];
            r.Quad(v, x, y, x + w, y + h, c, u0, v0, u1, v1);
            ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(Vertex)), D3D_OK);
        }
        r.m_Device->EndScene();
        frames[pass] = r.Frame();
        r.m_Device->SetTexture(0, nullptr);
        page->Release();
        // gtest does not manage this object, so its SetUp and TearDown have to be paired here; the
        // frame has been taken by now.
        r.TearDown();
    }
    int differ = 0;
    for (size_t i = 0; i < frames[0].argb.size(); ++i) differ += frames[0].argb[i] != frames[1].argb[i];
    EXPECT_EQ(differ, 0);
    // Two empty frames would also show no difference, so the size is checked too.
    EXPECT_EQ(frames[0].argb.size(), 800u * 600u);
}

}  // namespace
}  // namespace qirtest
