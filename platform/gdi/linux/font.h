// A GDI font on FreeType: one face of its own at the size that lfHeight asks
// for, its text metrics, and a cache of rendered glyphs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/gdi.h"

struct FT_FaceRec_;

namespace qirplat::gdi {

class Font {
public:
    // Null when no font can be found or opened.
    static std::shared_ptr<Font> Create(const LOGFONTA& lf);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const TEXTMETRICA& Metrics() const { return m_Metrics; }
    // GetGlyphOutlineA on this font; safe from any thread.
    DWORD GetGlyphOutline(UINT uChar, UINT fuFormat, LPGLYPHMETRICS lpgm, DWORD cjBuffer, LPVOID pvBuffer,
                          const MAT2* lpmat2);

private:
    struct Glyph {
        GLYPHMETRICS gm{};
        bool blank = false;
        bool rendered = false;          // coverage holds the bitmap
        std::vector<uint8_t> coverage;  // gmBlackBoxX x gmBlackBoxY, 0..64, unpadded
    };

    Font() = default;
    // Loads, emboldens and measures a glyph; renders it when its bitmap has at
    // most renderLimit pixels, and then trims the box to its ink if asked.
    bool Build(UINT glyphIndex, const MAT2* mat, bool hinted, size_t renderLimit, bool trim, Glyph* out);
    static void Trim(Glyph* glyph);

    std::mutex m_Mutex;  // a face is used by one thread at a time
    FT_FaceRec_* m_Face = nullptr;
    TEXTMETRICA m_Metrics{};
    bool m_Embolden = false;
    bool m_Oblique = false;                   // italic asked of an upright face
    long m_BoldStrength = 0;                  // 26.6 pixels
    int m_BoldAdvance = 0;                    // whole pixels added to each advance
    std::unordered_map<UINT, Glyph> m_Cache;  // by glyph index, identity matrix, hinted
};

}  // namespace qirplat::gdi
