// Flush of a Japanese message of 303 characters into a 760 x 160 text image
// with the default font (16, bold), with the outline (edge mode 2) against
// the same flush without an edge, from a font that has drawn the message
// before and from a new one; and FreeType alone rendering the same
// characters at the same size.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/peer_ratio.h"
#include "bench/text_bench.h"
#include "graphics/text_image.h"
#include "graphics/texture.h"
#include "host/globals.h"
#include "platform/d3d9.h"
#include "platform/host.h"

namespace {

struct Device {
    Device() {
        m_Window = qirplat::CreateHostWindow(800, 600);
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        m_D3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_Window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                            &g_Device);
        g_hWnd = m_Window;
    }
    ~Device() {
        DestroyTexturePages();
        if (g_Device) g_Device->Release();
        g_Device = nullptr;
        m_D3D->Release();
        qirplat::DestroyHostWindow(m_Window);
    }
    HWND m_Window;
    IDirect3D9* m_D3D;
};

void Flush(benchmark::State& state, int edgeMode, bool newFont) {
    Device device;
    const char* end = nullptr;
    const size_t characters = qirbench::MessageCodes(&end).size();
    const std::string message(qirbench::kMessage, end);
    long drawn = 0;
    {
        CTextImage text;
        text.Create(760, 160);
        text.m_EdgeMode = edgeMode;
        text.m_TextColor = 0xFFFFFFFF;
        text.m_EdgeColor = 0xFF000000;
        for (auto _ : state) {
            if (newFont) {
                // Every glyph rendered afresh: a new font (made outside the timing).
                state.PauseTiming();
                text.UpdateFont();
                state.ResumeTiming();
            }
            text.Clear();
            text.SetText(message.c_str());
            text.Flush();
            drawn = text.m_PenY;
        }
    }
    benchmark::DoNotOptimize(drawn);
    state.SetItemsProcessed(state.iterations() * (int64_t)characters);
}
void NoEdge_Outline(benchmark::State& state) { Flush(state, 0, false); }
void QIR_Outline(benchmark::State& state) { Flush(state, 2, false); }
void NoEdge_OutlineNewFont(benchmark::State& state) { Flush(state, 0, true); }
void QIR_OutlineNewFont(benchmark::State& state) { Flush(state, 2, true); }
BENCHMARK(NoEdge_Outline)->Unit(benchmark::kMicrosecond);
BENCHMARK(QIR_Outline)->Unit(benchmark::kMicrosecond);
BENCHMARK(NoEdge_OutlineNewFont)->Unit(benchmark::kMicrosecond);
BENCHMARK(QIR_OutlineNewFont)->Unit(benchmark::kMicrosecond);

// FreeType alone on the font the mapper picks, at the text image's em size,
// emboldened as the bold request is.
void BM_FreeTypeAlone(benchmark::State& state) {
    std::vector<char32_t> chars;
    for (unsigned code : qirbench::MessageCodes()) chars.push_back(qirplat::Cp932CharToUnicode(code));

    int em = 15;
    {
        Device device;
        CTextImage probe;
        probe.Create(16, 16);
        em = (int)(probe.m_TextMetric.tmHeight - probe.m_TextMetric.tmInternalLeading);
    }

    qirbench::RenderWithFreeType(state, chars, em, 64);
}
BENCHMARK(BM_FreeTypeAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return qirbench::RunWithRatios(argc, argv, {{"Outline", {2, "NoEdge"}}}); }
