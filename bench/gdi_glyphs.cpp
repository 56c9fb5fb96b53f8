// Gray glyph bitmaps of a 400-character Japanese message at 24 pixels through
// GetGlyphOutlineA, against FreeType alone rendering the same glyphs
// (FT_Load_Char + FT_Render_Glyph on a face opened once).
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/host.h"

namespace {

// Shift-JIS at run time (the sources are compiled to code page 932).
const char* const kMessage =
    "夕暮れの駅前で、彼女は古い手紙を握りしめたまま立ち尽くしていた。差出人の名前は、十年前に町を出て行った兄のものだった。"
    "封筒の角はすり切れ、消印の日付はもう読めない。それでも中の便箋には、見覚えのある丁寧な文字が並んでいる。"
    "「春になったら必ず帰る」と書かれた一行を、彼女は何度も指でなぞった。約束の春は、もう九回も過ぎている。"
    "改札の向こうから電車の到着を告げる放送が聞こえ、人の波が押し寄せてきた。彼女は顔を上げ、その中に懐かしい背中を探した。"
    "風が吹き、桜の花びらが舞い上がる。遠くで誰かが自分の名前を呼んだ気がして、彼女はゆっくりと振り返った。そこには、少し背の伸びた兄が、照れくさそうに笑って立っていた。";

constexpr int kPixels = 24;
const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// The message as GDI's character codes: one byte, or lead x 256 + trail.
std::vector<UINT> Codes() {
    std::vector<UINT> codes;
    for (const unsigned char* p = (const unsigned char*)kMessage; *p && codes.size() < 400;) {
        unsigned c = *p++;
        if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && *p) c = c * 256 + *p++;
        codes.push_back(c);
    }
    return codes;
}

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

    FcInit();
    FcPattern* pat = FcNameParse((const FcChar8*)":lang=ja");
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    FcChar8* file = nullptr;
    std::string path;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) path = (const char*)file;
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pat);

    FT_Library library;
    FT_Face face;
    if (path.empty() || FT_Init_FreeType(&library) != 0) {
        state.SkipWithError("no Japanese font");
        return;
    }
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, kPixels) != 0) {
        state.SkipWithError("cannot open the font");
        FT_Done_FreeType(library);
        return;
    }
    for (auto _ : state) {
        long ink = 0;
        for (char32_t c : chars) {
            if (FT_Load_Char(face, c, FT_LOAD_NO_BITMAP) != 0) continue;
            if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
            const FT_Bitmap& bm = face->glyph->bitmap;
            if (bm.rows) ink += bm.buffer[(bm.rows / 2) * bm.pitch];
        }
        benchmark::DoNotOptimize(ink);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)chars.size());
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeAlone);

}  // namespace

BENCHMARK_MAIN();
