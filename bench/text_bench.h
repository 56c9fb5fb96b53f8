// What the text benchmarks share: a Japanese message of 303 characters, and the
// yardstick, FreeType alone rendering characters on the font fontconfig picks
// for a Japanese request, with a face opened once (FT_Load_Char +
// FT_Render_Glyph). Programs that include this link freetype2 and fontconfig.
#pragma once

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <fontconfig/fontconfig.h>

#include <string>
#include <vector>

#include "platform/cp932.h"

namespace qirbench {

// clang-format off
// Shift-JIS at run time (the sources are compiled to code page 932).
inline const char* const kMessage =
    "夕暮れの駅前で、彼女は古い手紙を握りしめたまま立ち尽くしていた。差出人の名前は、十年前に町を出て行った兄のものだった。"
    "封筒の角はすり切れ、消印の日付はもう読めない。それでも中の便箋には、見覚えのある丁寧な文字が並んでいる。"
    "「春になったら必ず帰る」と書かれた一行を、彼女は何度も指でなぞった。約束の春は、もう九回も過ぎている。"
    "改札の向こうから電車の到着を告げる放送が聞こえ、人の波が押し寄せてきた。彼女は顔を上げ、その中に懐かしい背中を探した。"
    "風が吹き、桜の花びらが舞い上がる。遠くで誰かが自分の名前を呼んだ気がして、彼女はゆっくりと振り返った。そこには、少し背の伸びた兄が、照れくさそうに笑って立っていた。";
// clang-format on

// The message's characters (at most 400) as GDI's codes: one byte, or lead x
// 256 + trail.
inline std::vector<unsigned> MessageCodes(const char** end = nullptr) {
    std::vector<unsigned> codes;
    const unsigned char* p = (const unsigned char*)kMessage;
    while (*p && codes.size() < 400) {
        unsigned c = *p++;
        if (IsCp932LeadByte((unsigned char)c) && *p) c = c * 256 + *p++;
        codes.push_back(c);
    }
    if (end) *end = (const char*)p;
    return codes;
}

inline std::string JapaneseFontFile() {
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
    return path;
}

// Renders chars once per iteration at pixels per em; embolden (in 26.6
// units) thickens the outlines first, as a bold request without a bold face.
inline void RenderWithFreeType(benchmark::State& state, const std::vector<char32_t>& chars, int pixels,
                               long embolden = 0) {
    const std::string path = JapaneseFontFile();
    FT_Library library;
    FT_Face face;
    if (path.empty() || FT_Init_FreeType(&library) != 0) {
        state.SkipWithError("no Japanese font");
        return;
    }
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, (FT_UInt)pixels) != 0) {
        state.SkipWithError("cannot open the font");
        FT_Done_FreeType(library);
        return;
    }
    for (auto _ : state) {
        long ink = 0;
        for (char32_t c : chars) {
            if (FT_Load_Char(face, c, FT_LOAD_NO_BITMAP) != 0) continue;
            if (embolden) FT_Outline_Embolden(&face->glyph->outline, embolden);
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

}  // namespace qirbench
