// Flush of a 400-character Japanese message into a 760 x 160 text image with
// the default font (16, bold), without an edge and with the outline, from a
// font that has drawn the message before and from a new one, against FreeType
// alone rendering the same characters at the same size.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <fontconfig/fontconfig.h>

#include <string>
#include <vector>

#include "graphics/text_image.h"
#include "graphics/texture.h"
#include "host/globals.h"
#include "platform/d3d9.h"
#include "platform/host.h"

namespace {

// Shift-JIS at run time (the sources are compiled to code page 932).
const char* const kMessage =
    "夕暮れの駅前で、彼女は古い手紙を握りしめたまま立ち尽くしていた。差出人の名前は、十年前に町を出て行った兄のものだっ"
    "た。"
    "封筒の角はすり切れ、消印の日付はもう読めない。それでも中の便箋には、見覚えのある丁寧な文字が並んでいる。"
    "「春になったら必ず帰る」と書かれた一行を、彼女は何度も指でなぞった。約束の春は、もう九回も過ぎている。"
    "改札の向こうから電車の到着を告げる放送が聞こえ、人の波が押し寄せてきた。彼女は顔を上げ、その中に懐かしい背中を探し"
    "た。"
    "風が吹き、桜の花びらが舞い上がる。遠くで誰かが自分の名前を呼んだ気がして、彼女はゆっくりと振り返った。そこには、少"
    "し背の伸びた兄が、照れくさそうに笑って立っていた。";

// The first 400 characters, and their codes.
std::string Message(std::vector<UINT>* codes) {
    const unsigned char* p = (const unsigned char*)kMessage;
    const unsigned char* start = p;
    for (int n = 0; *p && n < 400; ++n) {
        unsigned c = *p++;
        if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && *p) c = c * 256 + *p++;
        if (codes) codes->push_back(c);
    }
    return std::string((const char*)start, (const char*)p);
}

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

void BM_Flush(benchmark::State& state) {
    Device device;
    const std::string message = Message(nullptr);
    long drawn = 0;
    {
        CTextImage text;
        text.Create(760, 160);
        text.m_EdgeMode = (int)state.range(0);
        text.m_TextColor = 0xFFFFFFFF;
        text.m_EdgeColor = 0xFF000000;
        for (auto _ : state) {
            if (state.range(1)) {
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
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_Flush)
    ->ArgNames({"edge", "newfont"})
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMicrosecond);

// FreeType alone on the font the mapper picks, at the text image's em size,
// emboldened as the bold request is.
void BM_FreeTypeAlone(benchmark::State& state) {
    std::vector<UINT> codes;
    Message(&codes);
    std::vector<char32_t> chars;
    for (UINT code : codes) chars.push_back(qirplat::Cp932CharToUnicode(code));

    int em = 15;
    {
        Device device;
        CTextImage probe;
        probe.Create(16, 16);
        em = (int)(probe.m_TextMetric.tmHeight - probe.m_TextMetric.tmInternalLeading);
    }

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
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, (FT_UInt)em) != 0) {
        state.SkipWithError("cannot open the font");
        FT_Done_FreeType(library);
        return;
    }
    for (auto _ : state) {
        long ink = 0;
        for (char32_t c : chars) {
            if (FT_Load_Char(face, c, FT_LOAD_NO_BITMAP) != 0) continue;
            FT_Outline_Embolden(&face->glyph->outline, 64);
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
BENCHMARK(BM_FreeTypeAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
