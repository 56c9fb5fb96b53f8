// One frame of a typical scene drawn by DrawLayers on the software device
// with the player's states: an 800 x 600 background, two 400 x 600
// characters with alpha, a 760 x 180 message window at alpha 200 and a
// 760 x 160 text layer. Reports frames per second and nanoseconds per
// blended pixel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/image.h"
#include "graphics/layer.h"
#include "graphics/texture.h"
#include "host/globals.h"
#include "platform/d3d9.h"
#include "platform/host.h"

namespace {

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

        // Characters fade out at the sides; the text layer is mostly clear.
        auto opaque = [](int, int) { return 255; };
        auto character = [](int x, int) { return x < 60 || x >= 340 ? 0 : x < 100 || x >= 300 ? 128 : 255; };
        auto text = [](int x, int y) { return (x / 8 + y / 16) % 3 == 0 ? 255 : 0; };
        Add(800, 600, 400, 300, 10, 0xFFFFFFFF, opaque);
        Add(400, 600, 220, 300, 5, 0xFFFFFFFF, character);
        Add(400, 600, 580, 300, 5, 0xFFFFFFFF, character);
        Add(760, 180, 400, 500, 2, 0xC8FFFFFF, opaque);
        Add(760, 160, 400, 500, 1, 0xFFFFFFFF, text);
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

    static constexpr double kPixels = 800.0 * 600 + 2 * 400.0 * 600 + 760.0 * 180 + 760.0 * 160;

private:
    template <typename Alpha>
    void Add(int w, int h, int x, int y, int z, D3DCOLOR colour, Alpha alpha) {
        auto image = std::make_unique<CImage>();
        image->Create(w, h);
        D3DLOCKED_RECT locked;
        image->m_Surface->LockRect(&locked, nullptr, 0);
        for (int row = 0; row < h; ++row) {
            auto* p = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch);
            for (int col = 0; col < w; ++col)
                p[col] = (uint32_t)alpha(col, row) << 24 | (uint32_t)((col * 7 + row * 3) & 0xFFFFFF);
        }
        image->m_Surface->UnlockRect();
        image->Upload();
        auto layer = std::make_unique<CLayer>();
        layer->SetImage(0, image.get());
        layer->m_X = x;
        layer->m_Y = y;
        layer->SetZ(z);
        layer->m_Color[0] = colour;
        layer->Update();
        m_Images.push_back(std::move(image));
        m_Layers.push_back(std::move(layer));
    }

    HWND m_Window = nullptr;
    IDirect3D9* m_D3D = nullptr;
    std::vector<std::unique_ptr<CImage>> m_Images;
    std::vector<std::unique_ptr<CLayer>> m_Layers;
};

void BM_DrawLayersTypicalScene(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) scene.Frame();
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["ns_per_blended_pixel"] = benchmark::Counter(
        (double)state.iterations() * Scene::kPixels * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DrawLayersTypicalScene)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
