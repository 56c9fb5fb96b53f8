// Gray glyph bitmaps of a Japanese message of 303 characters at 24 pixels through
// GetGlyphOutlineA, against FreeType alone rendering the same glyphs
// (FT_Load_Char + FT_Render_Glyph on a face opened once).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/text_bench.h"
#include "platform/gdi.h"
#include "platform/host.h"

namespace {

constexpr int kPixels = 24;
const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

std::vector<UINT> Codes() { return qirbench::MessageCodes(); }

HFONT MakeFont(LONG weight) {
    LOGFONTA lf{};
    lf.lfHeight = -kPixels;
    lf.lfWeight = weight;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    lf.lfQuality = PROOF_QUALITY;
    return CreateFontIndirectA(&lf);
}

long DrawAll(HDC dc, const std::vector<UINT>& codes, std::vector<BYTE>& buffer) {
    long ink = 0;
    for (UINT code : codes) {
        GLYPHMETRICS gm;
        DWORD n = GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, (DWORD)buffer.size(), buffer.data(), &kIdentity);
        if (n != GDI_ERROR && n > 0) ink += buffer[n / 2];
    }
    return ink;
}

// Glyphs from a font that has drawn this message before (the usual case).
void BM_GetGlyphOutline(benchmark::State& state) {
    std::vector<UINT> codes = Codes();
    std::vector<BYTE> buffer(16384);
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = MakeFont((LONG)state.range(0));
    HGDIOBJ stock = SelectObject(dc, font);
    for (auto _ : state) benchmark::DoNotOptimize(DrawAll(dc, codes, buffer));
    state.SetItemsProcessed(state.iterations() * (int64_t)codes.size());
    SelectObject(dc, stock);
    DeleteObject(font);
    DeleteDC(dc);
}
BENCHMARK(BM_GetGlyphOutline)->ArgName("weight")->Arg(FW_NORMAL)->Arg(FW_BOLD);

// Every glyph rendered afresh: a new font for each pass (made outside the timing).
void BM_GetGlyphOutlineNewFont(benchmark::State& state) {
    std::vector<UINT> codes = Codes();
    std::vector<BYTE> buffer(16384);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ stock = nullptr;
    for (auto _ : state) {
        state.PauseTiming();
        HGDIOBJ old = SelectObject(dc, MakeFont((LONG)state.range(0)));
        if (stock) {
            DeleteObject(old);
        } else {
            stock = old;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(DrawAll(dc, codes, buffer));
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)codes.size());
    DeleteObject(SelectObject(dc, stock));
    DeleteDC(dc);
}
BENCHMARK(BM_GetGlyphOutlineNewFont)->ArgName("weight")->Arg(FW_NORMAL)->Arg(FW_BOLD);

// FreeType alone on the font the mapper picks for a Japanese request.
void BM_FreeTypeAlone(benchmark::State& state) {
    std::vector<char32_t> chars;
    for (UINT code : Codes()) chars.push_back(qirplat::Cp932CharToUnicode(code));

    qirbench::RenderWithFreeType(state, chars, kPixels);
}
BENCHMARK(BM_FreeTypeAlone);

}  // namespace

BENCHMARK_MAIN();
