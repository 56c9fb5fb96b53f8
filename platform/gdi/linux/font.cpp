/*
 * Opens a FreeType face for a LOGFONTA, derives GDI text metrics from its tables, and delivers
 * glyph boxes and bitmaps in GDI's formats. Font::Create does the mapping, sizing and metrics
 * once; after that each GetGlyphOutline call turns a character into a glyph index, takes the glyph
 * from the cache or has Build make it, and converts its 65-level coverage to the requested format.
 * Build loads the outline into the face's single glyph slot, reshapes it and rasterises it through
 * WriteSpans, so calls on one font run one at a time under its m_Mutex. Opening and closing faces
 * is serialised across all fonts by LibraryMutex.
 */
#include "platform/gdi/linux/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gdi/linux/font_mapper.h"
#include "platform/host.h"

namespace qirplat::gdi {
namespace {

// lfHeight 0: the cell height of GDI's default font.
constexpr LONG kDefaultCellHeight = 16;
// Beyond any screen; keeps outline coordinates well inside 26.6 range.
constexpr long kMaxPixels = 16384;
// Glyphs whose bitmap is larger are measured from their outline alone and
// not kept.
constexpr size_t kMaxCachedBitmap = 64 * 1024;
// When this many glyphs are cached the whole cache is dropped, not just the oldest. With the
// bitmap limit above, coverage stays within 4096 x 64 KB = 256 MB a font.
constexpr size_t kMaxCachedGlyphs = 4096;

// One library for all faces. FreeType allows faces of one library to be used
// on several threads at once (each by one thread at a time) as long as faces
// are created and destroyed under a lock. Neither is ever destroyed, so fonts
// freed by other files' static destructors still find them.
std::mutex& LibraryMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
FT_Library Library() {
    // Initialised once, on first use. A failure is kept as null and not retried, and Create then
    // returns null each time.
    static FT_Library library = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return library;
}

// The fraction is unsigned and adds to a signed integer part, so -0.5 is value -1 with fract
// 0x8000: -65536 + 32768 = -32768.
FT_Fixed ToFixed(FIXED f) { return (FT_Fixed)(((int32_t)f.value * 65536) + f.fract); }

bool IsIdentity(const MAT2& m) {
    return ToFixed(m.eM11) == 0x10000 && ToFixed(m.eM12) == 0 && ToFixed(m.eM21) == 0 && ToFixed(m.eM22) == 0x10000;
}

// 0..255 raster coverage to GDI's 65 levels.
struct CoverageTable {
    uint8_t level[256];
    CoverageTable() {
        // Coverage 255 gives 64 and 128 gives 32, while 1 gives (64 + 127) / 255 = 0. Such faint
        // pixels count as empty, which is why Trim may find unused edges.
        for (int c = 0; c < 256; ++c) level[c] = (uint8_t)((c * 64 + 127) / 255);
    }
};
const CoverageTable g_Levels;

struct SpanTarget {
    uint8_t* pixels;
    int width;
    int height;
};

void WriteSpans(int y, int count, const FT_Span* spans, void* user) {
    auto* t = static_cast<SpanTarget*>(user);
    if (y < 0 || y >= t->height) return;
    uint8_t* row = t->pixels + (size_t)(t->height - 1 - y) * t->width;  // raster rows count upward
    for (int i = 0; i < count; ++i) {
        // Spans are cut to the bitmap on both sides, so a span that sticks out cannot write into a
        // neighbouring row.
        int x0 = std::max<int>(spans[i].x, 0);
        int x1 = std::min<int>(spans[i].x + spans[i].len, t->width);
        uint8_t v = g_Levels.level[spans[i].coverage];
        for (int x = x0; x < x1; ++x) row[x] = v;
    }
}

LONG Round(double v) { return (LONG)std::lround(v); }

}  // namespace

std::shared_ptr<Font> Font::Create(const LOGFONTA& lf) {
    FontFile file;
    if (!MapFont(lf, &file)) return nullptr;
    FT_Library library = Library();
    if (!library) return nullptr;

    std::shared_ptr<Font> font(new Font());
    {
        std::lock_guard<std::mutex> lock(LibraryMutex());
        if (FT_New_Face(library, file.path.c_str(), file.index, &font->m_Face) != 0) {
            // Each early return destroys the Font, whose destructor closes any face that is not
            // null, so a failed open must leave null here.
            font->m_Face = nullptr;
            return nullptr;
        }
    }
    FT_Face face = font->m_Face;
    // Build works on outlines only, and the metrics below divide by units_per_EM.
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return nullptr;

    // GDI measures a TrueType cell by the Windows ascent and descent.
    const double upem = face->units_per_EM;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    double winAscent = face->ascender;
    // FreeType's descender is negative below the baseline; the sign is turned to match
    // usWinDescent.
    double winDescent = -face->descender;
    // FreeType marks a missing OS/2 table with version 0xFFFF. The face's own ascender and
    // descender then stay, and if those add up to nothing the em is split 80 to 20.
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        winAscent = os2->usWinAscent;
        winDescent = os2->usWinDescent;
    }
    if (winAscent + winDescent <= 0) {
        winAscent = upem * 0.8;
        winDescent = upem * 0.2;
    }
    const double cell = winAscent + winDescent;

    // 64 bits wide so that negating the lowest LONG does not overflow.
    int64_t height = lf.lfHeight == 0 ? kDefaultCellHeight : lf.lfHeight;
    LONG ppem, ascent, descent;
    if (height > 0) {
        // Cell height: the em follows from it, ascent and descent fill it exactly.
        height = std::min<int64_t>(height, kMaxPixels);
        // With 2048 units an em, ascent 1854 and descent 434, the cell is 2288 units. Height 16
        // gives an em of 14.3, so 14 pixels, an ascent of 13 and a descent of 16 - 13 = 3.
        // Rounding the descent by itself could miss the requested height.
        ppem = std::max<LONG>(1, Round(height * upem / cell));
        ascent = Round(winAscent * height / cell);
        descent = (LONG)height - ascent;
    } else {
        // A negative height is the em itself. With the same font, -16 gives ascent 14 and descent
        // 3, a cell of 17 pixels.
        ppem = (LONG)std::min<int64_t>(-height, kMaxPixels);
        ascent = Round(winAscent * ppem / upem);
        descent = Round(winDescent * ppem / upem);
    }
    double avgUnits = os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2;
    LONG ppemX = 0;  // 0: as high
    // lfWidth asks for an average character width, so the horizontal em is solved from it: 8
    // pixels with an average of 904 in 2048 units gives 18. Zero or a negative width keeps the
    // proportions.
    if (lf.lfWidth > 0) ppemX = std::clamp<LONG>(Round((double)lf.lfWidth * upem / avgUnits), 1, kMaxPixels);
    if (FT_Set_Pixel_Sizes(face, (FT_UInt)ppemX, (FT_UInt)ppem) != 0) return nullptr;
    const double scaleX = (ppemX ? ppemX : ppem) / upem;

    // The face's own weight and slant: fontconfig reports the synthetic ones.
    LONG faceWeight = os2 && os2->version != 0xFFFF && os2->usWeightClass > 0 ? os2->usWeightClass
                      : (face->style_flags & FT_STYLE_FLAG_BOLD)              ? FW_BOLD
                                                                              : FW_NORMAL;
    bool faceItalic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    // Bold asked of a face that has none: thicken outlines as GDI does.
    font->m_Embolden = lf.lfWeight >= FW_SEMIBOLD && faceWeight <= FW_MEDIUM;
    if (font->m_Embolden) {
        // The strength is in 1/64 pixel, one pixel for each 24 of em: 48 pixels give 128, which is
        // 2 pixels of extra advance. Small sizes still advance by one whole pixel more.
        font->m_BoldStrength = std::max<long>(1, ppem * 64 / 24);
        font->m_BoldAdvance = std::max<int>(1, (int)((font->m_BoldStrength + 32) >> 6));
    }
    font->m_Oblique = lf.lfItalic && !faceItalic;

    TEXTMETRICA& tm = font->m_Metrics;
    tm.tmAscent = ascent;
    tm.tmDescent = descent;
    tm.tmHeight = ascent + descent;
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - ppem);
    if (hhea) {
        // External leading is what remains of the line gap after the amount by which the Windows
        // cell exceeds the hhea ascent and descent. A negative rest counts as 0.
        double gap = hhea->Line_Gap - (cell - (hhea->Ascender - hhea->Descender));
        tm.tmExternalLeading = std::max<LONG>(0, Round(gap * ppem / upem));
    }
    // Build widens each advance by m_BoldAdvance, so the reported widths must grow by the same
    // amount.
    tm.tmAveCharWidth = std::max<LONG>(1, Round(avgUnits * scaleX)) + font->m_BoldAdvance;
    tm.tmMaxCharWidth = std::max<LONG>(1, Round(face->max_advance_width * scaleX)) + font->m_BoldAdvance;
    tm.tmWeight = font->m_Embolden ? FW_BOLD : faceWeight;
    tm.tmOverhang = 0;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    unsigned first = os2 && os2->version != 0xFFFF ? os2->usFirstCharIndex : 0x20;
    unsigned last = os2 && os2->version != 0xFFFF ? os2->usLastCharIndex : 0xFF;
    // Clamped and not truncated: a last character of 0xFFFC becomes 0xFF, where a plain cast would
    // give 0xFC.
    tm.tmFirstChar = (BYTE)std::min(first, 0xFFu);
    tm.tmLastChar = (BYTE)std::min(last, 0xFFu);
    tm.tmDefaultChar = tm.tmFirstChar > 0 ? (BYTE)(tm.tmFirstChar - 1) : 0;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = lf.lfItalic || faceItalic ? 0xFF : 0;
    tm.tmUnderlined = lf.lfUnderline ? 0xFF : 0;
    tm.tmStruckOut = lf.lfStrikeOut ? 0xFF : 0;
    // TMPF_FIXED_PITCH set means a variable-pitch font.
    BYTE family = lf.lfPitchAndFamily & 0xF0;
    if (family == FF_DONTCARE) family = FT_IS_FIXED_WIDTH(face) ? FF_MODERN : FF_SWISS;
    tm.tmPitchAndFamily = (BYTE)(family | TMPF_VECTOR | (FT_IS_SFNT(face) ? TMPF_TRUETYPE : 0) |
                                 (FT_IS_FIXED_WIDTH(face) ? 0 : TMPF_FIXED_PITCH));
    bool wantsJapanese = lf.lfCharSet == SHIFTJIS_CHARSET || lf.lfCharSet == DEFAULT_CHARSET;
    // DEFAULT_CHARSET is resolved to Shift-JIS or ANSI by what the file offers; any other request
    // is reported back as given.
    tm.tmCharSet = wantsJapanese && file.japanese    ? SHIFTJIS_CHARSET
                   : lf.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET
                                                     : lf.lfCharSet;
    return font;
}

Font::~Font() {
    if (m_Face) {
        std::lock_guard<std::mutex> lock(LibraryMutex());
        FT_Done_Face(m_Face);
    }
}

// Needs m_Mutex held, because the loaded glyph lives in the face until the next load. A glyph with
// more than renderLimit pixels gets its metrics only and still returns true, with rendered left
// unset. False means that it could not be loaded or drawn.
bool Font::Build(UINT glyphIndex, const MAT2* mat, bool hinted, size_t renderLimit, bool trim, Glyph* out) {
    FT_Int32 flags = FT_LOAD_NO_BITMAP | (hinted ? FT_LOAD_TARGET_NORMAL : FT_LOAD_NO_HINTING);
    if (FT_Load_Glyph(m_Face, glyphIndex, flags) != 0) return false;
    FT_GlyphSlot slot = m_Face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    FT_Outline* outline = &slot->outline;

    // Both advances end up in 26.6. The linear one is 16.16 and drops 10 bits: 10.5 pixels is
    // 688128, shifted to 672 = 10.5 x 64.
    FT_Vector advance{hinted ? slot->advance.x : (FT_Pos)(slot->linearHoriAdvance >> 10), 0};
    if (m_Embolden && outline->n_points > 0) FT_Outline_EmboldenXY(outline, m_BoldStrength, m_BoldStrength);
    advance.x += m_BoldAdvance * 64;
    if (m_Oblique) {
        FT_Matrix shear{0x10000, 0x3000, 0, 0x10000};  // about 11 degrees, like GDI's italic
        // The shear moves x by 0.1875 y. The advance has no y part at this point, so it needs no
        // shear of its own.
        FT_Outline_Transform(outline, &shear);
    }
    if (mat && !IsIdentity(*mat)) {
        // GDI: x' = eM11 x + eM21 y, y' = eM12 x + eM22 y.
        FT_Matrix m{ToFixed(mat->eM11), ToFixed(mat->eM21), ToFixed(mat->eM12), ToFixed(mat->eM22)};
        // FreeType takes the matrix row by row, so eM21 comes before eM12 above. This step follows
        // the bold and slant so that the caller's matrix acts on the finished shape, and the
        // advance turns with it.
        FT_Outline_Transform(outline, &m);
        FT_Vector_Transform(&advance, &m);
    }

    GLYPHMETRICS& gm = out->gm;
    gm.gmCellIncX = (short)((advance.x + 32) >> 6);
    gm.gmCellIncY = (short)((advance.y + 32) >> 6);
    FT_BBox box{};
    if (outline->n_contours > 0) FT_Outline_Get_BBox(outline, &box);
    // The box grows outward to whole pixels. The mask rounds down for negative values too: -10
    // becomes -64, and 130 at the upper edge becomes 192.
    FT_Pos x0 = box.xMin & ~63, y0 = box.yMin & ~63;
    FT_Pos x1 = (box.xMax + 63) & ~63, y1 = (box.yMax + 63) & ~63;
    if (outline->n_contours <= 0 || x1 <= x0 || y1 <= y0) {
        // A blank glyph: GDI reports a one-pixel box and no bitmap.
        out->blank = true;
        gm.gmBlackBoxX = gm.gmBlackBoxY = 1;
        gm.gmptGlyphOrigin = POINT{0, 0};
        return true;
    }
    int width = (int)((x1 - x0) >> 6), height = (int)((y1 - y0) >> 6);
    gm.gmBlackBoxX = (UINT)width;
    gm.gmBlackBoxY = (UINT)height;
    gm.gmptGlyphOrigin = POINT{(LONG)(x0 >> 6), (LONG)(y1 >> 6)};
    if ((size_t)width * height > renderLimit) return true;

    out->coverage.assign((size_t)width * height, 0);
    // The box's lower left corner moves to 0,0, because the clip box and the target's rows and
    // columns start there.
    FT_Outline_Translate(outline, -x0, -y0);
    SpanTarget target{out->coverage.data(), width, height};
    FT_Raster_Params params{};
    params.source = outline;
    // Direct mode hands the coverage to WriteSpans instead of filling a FreeType bitmap.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = WriteSpans;
    params.user = &target;
    params.clip_box = FT_BBox{0, 0, width, height};
    if (FT_Outline_Render(Library(), outline, &params) != 0) return false;
    out->rendered = true;
    if (trim) Trim(out);
    return true;
}

// The outline's box rounded outward can hold rows or columns too faint to
// reach one level; the black box is the inked pixels'.
void Font::Trim(Glyph* glyph) {
    GLYPHMETRICS& gm = glyph->gm;
    const int width = (int)gm.gmBlackBoxX, height = (int)gm.gmBlackBoxY;
    const uint8_t* px = glyph->coverage.data();
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!px[y * width + x]) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    // No pixel reached a level, so the glyph is turned into a blank one and callers get the same
    // answer as for a space.
    if (right < 0) {
        glyph->blank = true;
        glyph->coverage.clear();
        gm.gmBlackBoxX = gm.gmBlackBoxY = 1;
        gm.gmptGlyphOrigin = POINT{0, 0};
        return;
    }
    if (left == 0 && top == 0 && right == width - 1 && bottom == height - 1) return;
    const int w = right - left + 1, h = bottom - top + 1;
    std::vector<uint8_t> tight((size_t)w * h);
    for (int y = 0; y < h; ++y) std::memcpy(&tight[(size_t)y * w], &px[(size_t)(top + y) * width + left], (size_t)w);
    // px points into the old coverage, so that is replaced only after the rows are copied.
    glyph->coverage = std::move(tight);
    gm.gmBlackBoxX = (UINT)w;
    gm.gmBlackBoxY = (UINT)h;
    // The origin is the top left corner with y counting upward: an empty left column and two empty
    // top rows turn 0,10 into 1,8.
    gm.gmptGlyphOrigin.x += left;
    gm.gmptGlyphOrigin.y -= top;
}

DWORD Font::GetGlyphOutline(UINT uChar, UINT fuFormat, LPGLYPHMETRICS lpgm, DWORD cjBuffer, LPVOID pvBuffer,
                            const MAT2* lpmat2) {
    UINT format = fuFormat & ~(UINT)(GGO_GLYPH_INDEX | GGO_UNHINTED);
    if (!lpgm || !lpmat2) return GDI_ERROR;
    // Outline formats are not needed by anyone here.
    if (format != GGO_METRICS && format != GGO_BITMAP && (format < GGO_GRAY2_BITMAP || format > GGO_GRAY8_BITMAP))
        return GDI_ERROR;

    std::lock_guard<std::mutex> lock(m_Mutex);
    UINT index;
    if (fuFormat & GGO_GLYPH_INDEX) {
        if (uChar >= (UINT)m_Face->num_glyphs) return GDI_ERROR;
        index = uChar;
    } else {
        // A Shift-JIS code: one byte, or lead byte x 256 + trail byte.
        char32_t u = uChar <= 0xFFFF ? Cp932CharToUnicode(uChar) : 0;
        if (u == 0) return GDI_ERROR;
        index = FT_Get_Char_Index(m_Face, u);
        // Index 0 is the face's missing-glyph shape. A character that maps to it is an error,
        // while a caller passing glyph indices may ask for it.
        if (index == 0) return GDI_ERROR;
    }

    const bool hinted = !(fuFormat & GGO_UNHINTED);
    // The cache is keyed by index alone, so it may hold only glyphs made with hinting and without
    // a matrix.
    const bool cacheable = hinted && IsIdentity(*lpmat2);
    Glyph local;
    Glyph* glyph = &local;
    if (cacheable) {
        auto it = m_Cache.find(index);
        if (it == m_Cache.end()) {
            if (!Build(index, nullptr, true, kMaxCachedBitmap, true, &local)) return GDI_ERROR;
            // Clearing is possible here because no pointer to a cached glyph outlives the locked
            // call that took it.
            if (m_Cache.size() >= kMaxCachedGlyphs) m_Cache.clear();
            it = m_Cache.emplace(index, std::move(local)).first;
        }
        glyph = &it->second;
    } else if (!Build(index, lpmat2, hinted, kMaxCachedBitmap, true, &local)) {
        return GDI_ERROR;
    }

    const GLYPHMETRICS& gm = glyph->gm;
    // Zero means success without bitmap data, unlike GDI_ERROR.
    if (format == GGO_METRICS || glyph->blank) {
        *lpgm = gm;
        return 0;
    }
    const uint64_t width = gm.gmBlackBoxX, height = gm.gmBlackBoxY;
    // Rows are padded to 4 bytes: a width of 33 takes 8 bytes at one bit a pixel and 36 in the
    // gray formats.
    const uint64_t pitch = format == GGO_BITMAP ? (width + 31) / 32 * 4 : (width + 3) & ~uint64_t{3};
    const uint64_t needed = pitch * height;
    if (needed >= GDI_ERROR) return GDI_ERROR;
    // Without a buffer this is a size query; the caller then comes back with that many bytes.
    if (!pvBuffer || cjBuffer == 0) {
        *lpgm = gm;
        return (DWORD)needed;
    }
    if (cjBuffer < needed) return GDI_ERROR;

    Glyph rendered;
    if (!glyph->rendered) {
        // Too large to render when measured: drawn in its untrimmed box.
        if (!Build(index, lpmat2, hinted, SIZE_MAX, false, &rendered)) return GDI_ERROR;
        // Being untrimmed, this bitmap has exactly the width and height that the size was computed
        // from.
        glyph = &rendered;
    }
    auto* dst = static_cast<uint8_t*>(pvBuffer);
    // Clears the row padding, and the bits that the one-bit format only ever sets.
    std::memset(dst, 0, (size_t)needed);
    const uint8_t* src = glyph->coverage.data();
    for (uint64_t y = 0; y < height; ++y, src += width, dst += pitch) {
        switch (format) {
            case GGO_GRAY8_BITMAP: std::memcpy(dst, src, (size_t)width); break;
            case GGO_GRAY4_BITMAP:  // 17 levels
            case GGO_GRAY2_BITMAP:  // 5 levels
            {
                int levels = format == GGO_GRAY4_BITMAP ? 16 : 4;
                // Rounds to the nearest level: 32 of 64 becomes 8 of 16, or 2 of 4.
                for (uint64_t x = 0; x < width; ++x) dst[x] = (uint8_t)((src[x] * levels + 32) / 64);
                break;
            }
            default:  // GGO_BITMAP: one bit a pixel, leftmost in the high bit
                // Half coverage or more sets the bit; pixel 10 is bit 0x20 of byte 1.
                for (uint64_t x = 0; x < width; ++x)
                    if (src[x] >= 32) dst[x / 8] |= (uint8_t)(0x80 >> (x % 8));
                break;
        }
    }
    *lpgm = glyph->gm;
    return (DWORD)needed;
}

}  // namespace qirplat::gdi
