// The software device's quad fast path: a full-screen opaque quad, and a
// typical scene of blended layers (background, two characters with alpha, a
// message window at alpha 200, a text layer), in frames per second and
// nanoseconds per blended pixel; Clear and ColorFill of 800 x 600 against
// memset of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/peer_ratio.h"
#include "platform/d3d9.h"
#include "platform/d3d9/host_d3d9.h"
#include "platform/d3dx9.h"
#include "platform/host.h"

namespace {

// Times a software Direct3D 9 device by repeating draws, clears and fills at 800 x 600. The device
// benchmarks each build a Scene, which owns the window, the device and three texture pages. The
// quad benchmarks Paint their pages before the timed loop, then Draw rectangles of them between
// BeginScene and EndScene. The clear and fill benchmarks call the device directly, and each has a
// memset twin registered just before it; main passes on those name pairs.
struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};

// One w and h serve both the page and the screen, so a layer is never scaled.
struct Layer {
    int pageX, pageY, w, h;  // on the page
    int x, y;                // on the screen
    D3DCOLOR color;
};

class Scene {
public:
    Scene() {
        m_Window = qirplat::CreateHostWindow(800, 600);
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        m_D3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_Window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                            &m_Device);
        // Paint's UpdateSurface needs a default-pool destination. Draw divides by the same 1024,
        // so the two must change together.
        for (auto& page : m_Pages)
            D3DXCreateTexture(m_Device, 1024, 1024, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &page);
        // The host's states: alpha blending, modulate, point sampling.
        m_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        m_Device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        // Stage 0 would otherwise pass on the texture's alpha alone. Modulated, an opaque texel
        // (255) under diffuse alpha 200 blends at 200.
        m_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        m_Device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        // The format fixes Vertex's field order: four floats of position, the colour, then one u,
        // v pair, 28 bytes in all. XYZRHW means positions are already screen pixels, so no
        // matrices are set.
        m_Device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    }
    // The bound texture is let go first because the device holds a reference to it. Then the pages
    // go before the device, and the window last, since the device was created on it.
    ~Scene() {
        m_Device->SetTexture(0, nullptr);
        for (auto* page : m_Pages) page->Release();
        m_Device->Release();
        m_D3D->Release();
        qirplat::DestroyHostWindow(m_Window);
    }

    // Fills a rectangle of a page: alpha(x, y) decides how much of it shows.
    template <typename Alpha>
    void Paint(int page, int px, int py, int w, int h, Alpha alpha) {
        IDirect3DSurface9* sys = nullptr;
        // Default-pool textures like these cannot be locked directly, so the texels are written to
        // a system-memory surface and copied over.
        m_Device->CreateOffscreenPlainSurface(w, h, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr);
        D3DLOCKED_RECT lr;
        sys->LockRect(&lr, nullptr, 0);
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch);
            // Alpha must lie in 0 to 255, as higher bits are shifted out. The colour is a
            // gradient: x = 10, y = 20 gives 70 + 60 = 130, or 0x82 in blue.
            for (int x = 0; x < w; ++x) row[x] = ((uint32_t)alpha(x, y) << 24) | (uint32_t)((x * 7 + y * 3) & 0xFFFFFF);
        }
        sys->UnlockRect();
        IDirect3DSurface9* level = nullptr;
        m_Pages[page]->GetSurfaceLevel(0, &level);
        POINT at{px, py};
        // The null source rectangle copies the whole surface, so px + w and py + h must stay
        // within 1024.
        m_Device->UpdateSurface(sys, nullptr, level, &at);
        level->Release();
        sys->Release();
    }

    void Draw(int page, const Layer& l) {
        m_Device->SetTexture(0, m_Pages[page]);
        // As a layer draws it: integer corners, texture coordinates moved by just under half a texel.
        float uL = (float)(l.pageX / 1024.0 + 0.000488281), vT = (float)(l.pageY / 1024.0 + 0.000488281);
        // The right and bottom edges get no shift, yet each pixel still meets its own texel. With
        // pageX 400 and w 400, the first pixel samples at about 400.5 and the last at about
        // 799.001, which is texel 799.
        float uR = (float)((l.pageX + l.w) / 1024.0), vB = (float)((l.pageY + l.h) / 1024.0);
        float x0 = (float)l.x, y0 = (float)l.y, x1 = (float)(l.x + l.w), y1 = (float)(l.y + l.h);
        // Clockwise from the top left, as the default cull mode drops counter-clockwise triangles.
        // The fan makes triangles 0-1-2 and 0-2-3.
        const Vertex v[4] = {{x0, y0, 0, 1, l.color, uL, vT},
                             {x1, y0, 0, 1, l.color, uR, vT},
                             {x1, y1, 0, 1, l.color, uR, vB},
                             {x0, y1, 0, 1, l.color, uL, vB}};
        m_Device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(Vertex));
    }

    IDirect3DDevice9* Device() { return m_Device; }

private:
    HWND m_Window = nullptr;
    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Device = nullptr;
    IDirect3DTexture9* m_Pages[3]{};
};

void BM_OpaqueFullScreenQuad(benchmark::State& state) {
    Scene scene;
    scene.Paint(0, 0, 0, 800, 600, [](int, int) { return 255; });
    const Layer background{0, 0, 800, 600, 0, 0, 0xFFFFFFFF};
    for (auto _ : state) {
        scene.Device()->BeginScene();
        scene.Draw(0, background);
        scene.Device()->EndScene();
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    // The inverted rate is seconds divided by billionths of pixels, which is nanoseconds per
    // pixel: 480 microseconds a frame over 480,000 pixels shows as 1.
    state.counters["ns_per_pixel"] = benchmark::Counter((double)state.iterations() * 800 * 600 * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpaqueFullScreenQuad)->Unit(benchmark::kMicrosecond);

void BM_TypicalBlendedScene(benchmark::State& state) {
    Scene scene;
    scene.Paint(0, 0, 0, 800, 600, [](int, int) { return 255; });
    // Characters: transparent at the sides, opaque in the middle, soft edges.
    auto character = [](int x, int) {
        // The distance to the nearer side, from 0 at both edges to 199 in the middle.
        int d = x < 200 ? x : 399 - x;
        // Columns nearer than 60 are clear, and the next 30 ramp up: d = 75 gives 15 * 255 / 30 =
        // 127.
        return d < 60 ? 0 : (d < 90 ? (d - 60) * 255 / 30 : 255);
    };
    scene.Paint(1, 0, 0, 400, 600, character);
    scene.Paint(1, 400, 0, 400, 600, character);
    scene.Paint(2, 0, 0, 760, 180, [](int, int) { return 255; });
    // Text: mostly transparent, some glyph pixels with antialiased alpha.
    scene.Paint(2, 0, 200, 760, 160, [](int x, int y) { return ((x / 3 + y / 4) % 7 == 0) ? (x * 37 + y) & 255 : 0; });
    // Blending depends on what is already there, so the order is back to front.
    const Layer layers[] = {
        {0, 0, 800, 600, 0, 0, 0xFFFFFFFF},                                              // background
        {0, 0, 400, 600, 20, 0, 0xFFFFFFFF},                                             // character
        {400, 0, 400, 600, 380, 0, 0xFFFFFFFF},  {0, 0, 760, 180, 20, 410, 0xC8FFFFFF},  // message window at alpha 200
        {0, 200, 760, 160, 20, 420, 0xFFFFFFFF},
    };
    // The page for the layer at the same index; both arrays must keep the five entries the draw
    // loop counts.
    const int pages[] = {0, 1, 1, 2, 2};
    double pixels = 0;
    // Whole rectangles are counted, clear texels included: 480,000 + 2 * 240,000 + 136,800 +
    // 121,600 = 1,218,400 a frame.
    for (const Layer& l : layers) pixels += (double)l.w * l.h;
    for (auto _ : state) {
        scene.Device()->BeginScene();
        for (int i = 0; i < 5; ++i) scene.Draw(pages[i], layers[i]);
        scene.Device()->EndScene();
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["blended_pixels"] = pixels;
    state.counters["ns_per_pixel"] = benchmark::Counter((double)state.iterations() * pixels * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypicalBlendedScene)->Unit(benchmark::kMicrosecond);

// A 400 x 600 character turned by 10 degrees: the general rasteriser.
void BM_RotatedLayer(benchmark::State& state) {
    Scene scene;
    scene.Paint(0, 0, 0, 400, 600, [](int x, int) { return x < 100 ? 0 : 255; });
    const float c = 0.98480775f, s = 0.17364818f, px = 600, py = 600;
    const float u = 400 / 1024.0f, v = 600 / 1024.0f;
    // Turns a corner about (px, py), with c and s the cosine and sine of 10 degrees. The corner
    // (600, 600) is the pivot and stays put, while (200, 0) lands near (310.3, -60.3).
    auto turn = [&](float x, float y, float tu, float tv) {
        float dx = x - px, dy = y - py;
        return Vertex{c * dx - s * dy + px, s * dx + c * dy + py, 0, 1, 0xFFFFFFFF, tu, tv};
    };
    const Vertex quad[4] = {turn(200, 0, 0, 0), turn(600, 0, u, 0), turn(600, 600, u, v), turn(200, 600, 0, v)};
    scene.Device()->SetTexture(0, nullptr);
    for (auto _ : state) {
        scene.Device()->BeginScene();
        // Draw leaves page 0 bound for the raw call below. Its own quad is one pixel, off the
        // screen and fully transparent, so it adds nothing to the picture.
        scene.Draw(0, Layer{0, 0, 1, 1, -10, -10, 0});  // binds the page
        scene.Device()->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex));
        scene.Device()->EndScene();
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["ns_per_pixel"] = benchmark::Counter((double)state.iterations() * 400 * 600 * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RotatedLayer)->Unit(benchmark::kMicrosecond);

constexpr size_t kScreenBytes = 800 * 600 * 4;

void QIR_Clear(benchmark::State& state) {
    Scene scene;
    uint32_t color = 0xFF102030;
    for (auto _ : state) {
        scene.Device()->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0);
        // Alternates between 0xFF102030 and 0xFF112131, so no pass repeats the colour of the one
        // before.
        color ^= 0x00010101;
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kScreenBytes));
}

void QIR_ColorFill(benchmark::State& state) {
    Scene scene;
    IDirect3DSurface9* target = nullptr;
    // ColorFill needs a default-pool surface.
    scene.Device()->CreateOffscreenPlainSurface(800, 600, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr);
    uint32_t color = 0xFF102030;
    for (auto _ : state) {
        scene.Device()->ColorFill(target, nullptr, color);
        color ^= 0x00010101;
    }
    // Released here while the device is still alive, since scene is destroyed only on return.
    target->Release();
    state.SetBytesProcessed((int64_t)(state.iterations() * kScreenBytes));
}

// The floor of both: one memset of as many bytes.
void Memset(benchmark::State& state) {
    std::vector<uint8_t> bytes(kScreenBytes);
    int value = 0x10;
    for (auto _ : state) {
        std::memset(bytes.data(), value, bytes.size());
        benchmark::ClobberMemory();
        value ^= 1;
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kScreenBytes));
}
// One body under two names gives each device benchmark its own memset run right before it.
void Memset_Clear(benchmark::State& state) { Memset(state); }
void Memset_ColorFill(benchmark::State& state) { Memset(state); }

BENCHMARK(Memset_Clear)->Unit(benchmark::kMicrosecond);
BENCHMARK(QIR_Clear)->Unit(benchmark::kMicrosecond);
BENCHMARK(Memset_ColorFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(QIR_ColorFill)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The strings repeat the two halves of the benchmark names above, so renaming a benchmark
    // means editing them as well.
    return qirbench::RunWithRatios(argc, argv, {{"Clear", {1.5, "Memset"}}, {"ColorFill", {1.5, "Memset"}}});
}
