// One frame of a typical scene drawn by DrawLayers on the software device
// with the player's states: a clear, an 800 x 600 background, two 400 x 600
// characters with alpha, a 760 x 180 message window at alpha 200 and a
// 760 x 160 text layer. Reports frames per second and nanoseconds per
// blended pixel, against pixman compositing the same quads with the same
// blending into an 800 x 600 picture.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/peer_ratio.h"
#include "graphics/image.h"
#include "graphics/layer.h"
#include "graphics/texture.h"
#include "host/globals.h"
#include "platform/d3d9.h"
#include "platform/host.h"

namespace {

// A layer: its picture's size, its centre on the screen, its depth, its
// diffuse colour and the alpha of its picture at each texel.
struct SceneLayer {
    int w, h, x, y, z;
    D3DCOLOR colour;
    int (*alpha)(int x, int y);
};

// Characters fade out at the sides; the text layer is mostly clear.
int Opaque(int, int) { return 255; }
int Character(int x, int) { return x < 60 || x >= 340 ? 0 : x < 100 || x >= 300 ? 128 : 255; }
int Text(int x, int y) { return (x / 8 + y / 16) % 3 == 0 ? 255 : 0; }

// From the back to the front, as DrawLayers draws them.
const SceneLayer kLayers[] = {
    {800, 600, 400, 300, 10, 0xFFFFFFFF, Opaque},   {400, 600, 220, 300, 5, 0xFFFFFFFF, Character},
    {400, 600, 580, 300, 5, 0xFFFFFFFF, Character}, {760, 180, 400, 500, 2, 0xC8FFFFFF, Opaque},
    {760, 160, 400, 500, 1, 0xFFFFFFFF, Text},
};

uint32_t Texel(const SceneLayer& l, int col, int row) {
    return (uint32_t)l.alpha(col, row) << 24 | (uint32_t)((col * 7 + row * 3) & 0xFFFFFF);
}

class Scene {
public:
    Scene() {
        m_Window = qirplat::CreateHostWindow(800, 600);
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        m_D3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_Window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                            &g_Device);
        g_hWnd = m_Window;
        g_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        g_Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        g_Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        g_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        g_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        g_Device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        g_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        g_Device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        g_Device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        g_Device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        g_Device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        g_Device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);

        for (const SceneLayer& l : kLayers) Add(l);
    }
    ~Scene() {
        m_Layers.clear();
        m_Images.clear();
        DestroyTexturePages();
        g_Device->SetTexture(0, nullptr);
        g_Device->Release();
        g_Device = nullptr;
        m_D3D->Release();
        qirplat::DestroyHostWindow(m_Window);
    }

    void Frame() {
        g_Device->BeginScene();
        g_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        DrawLayers();
        g_Device->EndScene();
    }

    // The back buffer's pixels, 800 per row.
    std::vector<uint32_t> Screen() {
        IDirect3DSurface9 *back = nullptr, *copy = nullptr;
        g_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        g_Device->CreateOffscreenPlainSurface(800, 600, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        g_Device->GetRenderTargetData(back, copy);
        std::vector<uint32_t> pixels(800 * 600);
        D3DLOCKED_RECT locked;
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        for (int row = 0; row < 600; ++row)
            std::memcpy(&pixels[(size_t)row * 800], static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch, 800 * 4);
        copy->UnlockRect();
        copy->Release();
        back->Release();
        return pixels;
    }

    static constexpr double kPixels = 800.0 * 600 + 2 * 400.0 * 600 + 760.0 * 180 + 760.0 * 160;

private:
    void Add(const SceneLayer& l) {
        auto image = std::make_unique<CImage>();
        image->Create(l.w, l.h);
        D3DLOCKED_RECT locked;
        image->m_Surface->LockRect(&locked, nullptr, 0);
        for (int row = 0; row < l.h; ++row) {
            auto* p = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch);
            for (int col = 0; col < l.w; ++col) p[col] = Texel(l, col, row);
        }
        image->m_Surface->UnlockRect();
        image->Upload();
        auto layer = std::make_unique<CLayer>();
        layer->SetImage(0, image.get());
        layer->m_X = l.x;
        layer->m_Y = l.y;
        layer->SetZ(l.z);
        layer->m_Color[0] = l.colour;
        layer->Update();
        m_Images.push_back(std::move(image));
        m_Layers.push_back(std::move(layer));
    }

    HWND m_Window = nullptr;
    IDirect3D9* m_D3D = nullptr;
    std::vector<std::unique_ptr<CImage>> m_Images;
    std::vector<std::unique_ptr<CLayer>> m_Layers;
};

void QIR_TypicalScene(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) scene.Frame();
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["ns_per_blended_pixel"] = benchmark::Counter(
        (double)state.iterations() * Scene::kPixels * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The peer: pixman composites each picture OVER the screen, its colours as
// x8r8g8b8 and its alpha (times the layer's) as the mask, which is the
// device's SRCALPHA, INVSRCALPHA blend on the colour channels.
class PixmanScene {
public:
    PixmanScene() : m_Screen(800 * 600) {
        m_Dest = pixman_image_create_bits(PIXMAN_x8r8g8b8, 800, 600, m_Screen.data(), 800 * 4);
        for (const SceneLayer& l : kLayers) {
            Picture p;
            p.colours.resize((size_t)l.w * l.h);
            p.alpha.resize((size_t)l.w * l.h);
            bool opaque = true;
            for (int row = 0; row < l.h; ++row)
                for (int col = 0; col < l.w; ++col) {
                    uint32_t t = Texel(l, col, row);
                    p.colours[(size_t)row * l.w + col] = t;
                    p.alpha[(size_t)row * l.w + col] = (uint8_t)(t >> 24);
                    opaque = opaque && (t >> 24) == 255;
                }
            p.src = pixman_image_create_bits(PIXMAN_x8r8g8b8, l.w, l.h, p.colours.data(), l.w * 4);
            uint8_t layerAlpha = (uint8_t)(l.colour >> 24);
            if (!opaque) {
                // a8 rows are padded to four bytes; every width here is a multiple of four.
                p.mask =
                    pixman_image_create_bits(PIXMAN_a8, l.w, l.h, reinterpret_cast<uint32_t*>(p.alpha.data()), l.w);
            } else if (layerAlpha != 255) {
                pixman_color_t c{0, 0, 0, (uint16_t)(layerAlpha * 257)};
                p.mask = pixman_image_create_solid_fill(&c);
            }
            p.x = l.x - l.w / 2;
            p.y = l.y - l.h / 2;
            p.w = l.w;
            p.h = l.h;
            m_Pictures.push_back(std::move(p));
        }
    }
    ~PixmanScene() {
        for (Picture& p : m_Pictures) {
            pixman_image_unref(p.src);
            if (p.mask) pixman_image_unref(p.mask);
        }
        pixman_image_unref(m_Dest);
    }
    PixmanScene(const PixmanScene&) = delete;
    PixmanScene& operator=(const PixmanScene&) = delete;

    void Frame() {
        pixman_fill(m_Screen.data(), 800, 32, 0, 0, 800, 600, 0xFF000000);
        for (const Picture& p : m_Pictures)
            pixman_image_composite32(PIXMAN_OP_OVER, p.src, p.mask, m_Dest, 0, 0, 0, 0, p.x, p.y, p.w, p.h);
    }
    const std::vector<uint32_t>& Screen() const { return m_Screen; }

private:
    struct Picture {
        std::vector<uint32_t> colours;
        std::vector<uint8_t> alpha;
        pixman_image_t* src = nullptr;
        pixman_image_t* mask = nullptr;
        int x = 0, y = 0, w = 0, h = 0;
    };
    std::vector<uint32_t> m_Screen;
    pixman_image_t* m_Dest = nullptr;
    std::vector<Picture> m_Pictures;
};

void Pixman_TypicalScene(benchmark::State& state) {
    PixmanScene pixman;
    pixman.Frame();
    {
        // The same picture on the screen (which has no alpha). Where a layer
        // is partly transparent pixman rounds the source's and the screen's
        // shares apart, the device their sum, so a channel may be one off.
        Scene scene;
        scene.Frame();
        std::vector<uint32_t> device = scene.Screen();
        long off = 0;
        for (size_t i = 0; i < device.size(); ++i) {
            uint32_t a = device[i], b = pixman.Screen()[i];
            if ((a & 0xFFFFFF) == (b & 0xFFFFFF)) continue;
            ++off;
            for (int sh = 0; sh < 24; sh += 8)
                if (std::abs((int)((a >> sh) & 0xFF) - (int)((b >> sh) & 0xFF)) > 1) {
                    state.SkipWithError("pixman's picture differs from the device's");
                    return;
                }
        }
        state.counters["pixels_one_off"] = (double)off;
    }
    for (auto _ : state) pixman.Frame();
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(Pixman_TypicalScene)->Unit(benchmark::kMicrosecond);
BENCHMARK(QIR_TypicalScene)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return qirbench::RunWithRatios(argc, argv, {{"TypicalScene", {1.3, "Pixman"}}}); }
