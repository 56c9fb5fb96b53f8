// The font mapper: fontconfig in GDI's place. Like GDI's mapper it ranks the
// character set above the face name, so a face that cannot show the requested
// language gives way to the best font that can.
#include "platform/gdi/linux/font_mapper.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/host.h"

namespace qirplat::gdi {
namespace {

std::mutex g_Mutex;  // fontconfig's state and the cache of matches
std::map<std::tuple<std::string, LONG, bool, int>, FontFile> g_Cache;
bool g_Inited = false;

void FreeFontconfig() {
    std::lock_guard<std::mutex> lock(g_Mutex);
    if (g_Inited) FcFini();
    g_Inited = false;
}

const char* LanguageOf(BYTE charSet) {
    switch (charSet) {
        // The engine's system locale is Japanese, so the default set is too.
        case SHIFTJIS_CHARSET:
        case DEFAULT_CHARSET: return "ja";
        case HANGUL_CHARSET: return "ko";
        case GB2312_CHARSET: return "zh-cn";
        case CHINESEBIG5_CHARSET: return "zh-tw";
        default: return nullptr;
    }
}

// One match; false when fontconfig has no font at all, or when a named face
// cannot show the language.
bool Match(const std::string& family, LONG weight, bool italic, const char* lang, FontFile* out) {
    FcPattern* pat = FcPatternCreate();
    if (!family.empty()) FcPatternAddString(pat, FC_FAMILY, (const FcChar8*)family.c_str());
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight > 0 ? (int)weight : FW_NORMAL));
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcPatternAddBool(pat, FC_OUTLINE, FcTrue);
    if (lang) FcPatternAddString(pat, FC_LANG, (const FcChar8*)lang);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* font = FcFontMatch(nullptr, pat, &result);
    FcPatternDestroy(pat);
    if (!font) return false;

    bool ok = false;
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch) {
        ok = true;
        out->path = (const char*)file;
        int index = 0;
        out->index = FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch ? index : 0;
        FcLangSet* langs = nullptr;
        bool hasLangs = FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch;
        auto covers = [&](const char* l) {
            return hasLangs && FcLangSetHasLang(langs, (const FcChar8*)l) != FcLangDifferentLang;
        };
        out->japanese = covers("ja");
        // A named face that cannot show the language gives way; with no name
        // this already is the best there is.
        if (lang && !family.empty()) ok = covers(lang);
    }
    FcPatternDestroy(font);
    return ok;
}

}  // namespace

bool MapFont(const LOGFONTA& lf, FontFile* out) {
    size_t n = strnlen(lf.lfFaceName, LF_FACESIZE);
    std::string face = Cp932ToUtf8(std::string_view(lf.lfFaceName, n));
    const char* lang = LanguageOf(lf.lfCharSet);
    bool italic = lf.lfItalic != 0;
    // Weights within one hundred map to the same face.
    LONG weight = lf.lfWeight <= 0 ? FW_NORMAL : (std::min<LONG>(lf.lfWeight, FW_BLACK) + 50) / 100 * 100;

    std::lock_guard<std::mutex> lock(g_Mutex);
    auto key = std::make_tuple(face, weight, italic, (int)lf.lfCharSet);
    auto it = g_Cache.find(key);
    if (it != g_Cache.end()) {
        *out = it->second;
        return true;
    }
    if (!g_Inited) {
        if (!FcInit()) return false;
        // Fontconfig keeps its configuration until FcFini; give it back at
        // exit so that leak checkers see only real leaks.
        static const bool registered = std::atexit(FreeFontconfig) == 0;
        (void)registered;
        g_Inited = true;
    }
    FontFile file;
    if (!Match(face, weight, italic, lang, &file) && !Match(std::string(), weight, italic, lang, &file)) return false;
    g_Cache.emplace(key, file);
    *out = file;
    return true;
}

}  // namespace qirplat::gdi
