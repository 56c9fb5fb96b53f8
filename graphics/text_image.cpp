#include "graphics/text_image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "file/my_file.h"
#include "graphics/png_file.h"
#include "graphics/text_thread.h"
#include "graphics/texture.h"
#include "host/globals.h"
#include "platform/cp932.h"
#include "platform/d3d9.h"
#include "script/data.h"

uint8_t g_GlyphBuffer[16384];
const MAT2 g_IdentityMat2 = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
const int g_EdgeCount[4] = {0, 1, 8, 8};
const int g_EdgeDX[4][8] = {
    {},
    {1},
    {1, 1, 0, -1, -1, -1, 0, 1},
    {1, 2, 0, 1, -1, -1, 0, 2},
};
const int g_EdgeDY[4][8] = {
    {},
    {1},
    {0, 1, 1, 1, 0, -1, -1, -1},
    {0, 2, 1, 1, 0, -1, -1, -1},
};

namespace {

constexpr UINT kFullWidthSpace = 0x8140;

// Half the line height, as the glyph metrics hold an advance.
short HalfLine(int lh) { return (short)(lh / 2); }

}  // namespace

CTextImage::CTextImage()
    : m_hDC(nullptr),
      m_PenX(0),
      m_PenY(0),
      m_RevealX(0),
      m_RevealY(0),
      m_TextMetric{},
      m_GlyphMetrics{},
      m_Index(0),
      m_LastReveal(0),
      m_LogFont{},
      m_TextColor(0),
      m_EdgeMode(0),
      m_EdgeColor(0),
      m_Align(0),
      m_SpaceX(0),
      m_SpaceY(0),
      m_Speed(0),
      m_Font(nullptr),
      m_FirstFont(nullptr),
      m_TextSize(0) {
    CLockGuard lock(g_Data.m_Lock);
    g_TextImages.insert(this);
}

CTextImage::~CTextImage() {
    CLockGuard lock(g_Data.m_Lock);
    g_TextImages.erase(this);
    if (m_hDC) {
        if (m_FirstFont) SelectObject(m_hDC, m_FirstFont);
        DeleteDC(m_hDC);
    }
    if (m_Font) DeleteObject(m_Font);
}

int CTextImage::GetType() { return kTypeTextImage; }

void CTextImage::SetDefaultFont() {
    std::memset(&m_LogFont, 0, sizeof m_LogFont);
    m_LogFont.lfHeight = 16;
    m_LogFont.lfWeight = FW_BOLD;
    m_LogFont.lfCharSet = SHIFTJIS_CHARSET;
    m_LogFont.lfQuality = PROOF_QUALITY;
}

void CTextImage::Create(int width, int height) {
    {
        // The base create replaces the surface the worker draws into, so it
        // runs under the lock too.
        CLockGuard lock(g_Data.m_Lock);
        m_Index = 0;
        SetDefaultFont();
        m_TextColor = m_EdgeColor = 0xFF000000;
        m_EdgeMode = m_Align = m_SpaceX = m_SpaceY = m_Speed = 0;
        CImage::Create(width, height);
        if (!m_hDC) m_hDC = CreateCompatibleDC(nullptr);
    }
    Clear();
    UpdateFont();
}

void CTextImage::UpdateFont() {
    CLockGuard lock(g_Data.m_Lock);
    if (!m_hDC) return;
    HFONT font = CreateFontIndirectA(&m_LogFont);
    if (!font) return;
    HGDIOBJ previous = SelectObject(m_hDC, font);
    if (!m_FirstFont) m_FirstFont = previous;
    if (m_Font) DeleteObject(m_Font);
    m_Font = font;
    GetTextMetricsA(m_hDC, &m_TextMetric);
}

void CTextImage::SetTextBytes(std::string text) {
    m_Text = std::move(text);
    m_TextSize = m_Text.size();
}

void CTextImage::DropText() {
    m_Index = 0;
    m_Text.clear();
    m_TextSize = 0;
}

void CTextImage::Clear() {
    CLockGuard lock(g_Data.m_Lock);
    CImage::Clear();
    m_PenX = m_RevealX = SpaceX();
    m_PenY = m_RevealY = SpaceY();
    DropText();
}

void CTextImage::SetText(const char* text) {
    CLockGuard lock(g_Data.m_Lock);
    SetTextBytes(text ? text : "");
    if (m_PenX == SpaceX()) {
        switch (m_Align) {
            case 0: m_PenX = m_RevealX = SpaceX(); break;
            case 1: m_PenX = m_RevealX = (m_Width - MeasureLine()) / 2; break;
            case 2: m_PenX = m_RevealX = m_Width - MeasureLine(); break;
            default: break;
        }
    }
    m_LastReveal = timeGetTime();
}

bool CTextImage::IsBusy() {
    // The text length first: the worker empties the text only once the pen
    // has reached its last place.
    if (m_TextSize > 1) return true;
    return m_PenX != m_RevealX || m_PenY != m_RevealY;
}

bool CTextImage::Flush() {
    if (!IsBusy()) return true;
    CLockGuard lock(g_Data.m_Lock);
    while (RenderNextChar()) {
    }
    CImage::Upload();
    m_RevealX = m_PenX;
    m_RevealY = m_PenY;
    return false;
}

void CTextImage::SetFontName(const char* face) {
    // At most 31 bytes, and never the first half of a two-byte character.
    size_t n = 0;
    while (face[n]) {
        size_t step = IsCp932LeadByte((unsigned char)face[n]) && face[n + 1] ? 2 : 1;
        if (n + step > LF_FACESIZE - 1) break;
        n += step;
    }
    std::memcpy(m_LogFont.lfFaceName, face, n);
    m_LogFont.lfFaceName[n] = 0;
}

int CTextImage::GetCharAdvance() { return m_GlyphMetrics.gmCellIncX + SpaceX(); }

int CTextImage::GetLineHeight() { return (int)m_TextMetric.tmHeight + SpaceY(); }

DWORD CTextImage::FetchGlyph(UINT code, GLYPHMETRICS& gm, bool bitmap) {
    const DWORD capacity = sizeof g_GlyphBuffer;
    // A character the font lacks, or one too large for the buffer, shows the
    // font's missing-glyph shape (glyph index 0) and moves by its advance.
    const UINT kinds[2] = {GGO_GRAY8_BITMAP, GGO_GRAY8_BITMAP | GGO_GLYPH_INDEX};
    const UINT codes[2] = {code, 0};
    for (int k = 0; k < 2; ++k) {
        if (!m_hDC) break;
        if (bitmap) {
            DWORD size = GetGlyphOutlineA(m_hDC, codes[k], kinds[k], &gm, capacity, g_GlyphBuffer, &g_IdentityMat2);
            if (size != GDI_ERROR) return size;
        }
        DWORD size = GetGlyphOutlineA(m_hDC, codes[k], kinds[k], &gm, 0, nullptr, &g_IdentityMat2);
        if (size == GDI_ERROR || (size > capacity && k == 0)) continue;
        return 0;  // measured only, or a shape too large to draw: its advance alone
    }
    gm = GLYPHMETRICS{};
    gm.gmCellIncX = HalfLine(GetLineHeight());
    return 0;
}

int CTextImage::MeasureLine() {
    const int size = (int)m_Text.size();
    const int lh = GetLineHeight();
    // Drawing puts the letter spacing after spaces too; a right-aligned line
    // counts it, so that it ends at the edge as drawn.
    const int spaceGap = m_Align == 2 ? SpaceX() : 0;
    int width = 0;
    for (int i = m_Index; i >= 0 && i < size;) {
        unsigned char b = (unsigned char)m_Text[i++];
        if (b == 0x0A) break;
        UINT code = b;
        if (IsCp932LeadByte(b)) code = b * 256u + (i < size ? (unsigned char)m_Text[i++] : 0u);
        if (code == 0x20) {
            width += HalfLine(lh) + spaceGap;
        } else if (code == kFullWidthSpace) {
            width += lh + spaceGap;
        } else {
            GLYPHMETRICS gm;
            FetchGlyph(code, gm, false);
            width += gm.gmCellIncX + SpaceX();
        }
    }
    return width;
}

void CTextImage::NewLine() {
    // y first: a pen read on the host's thread without the lock never seems
    // to stand at the start of the line it is leaving.
    m_PenY += GetLineHeight();
    switch (m_Align) {
        case 0: m_PenX = SpaceX(); break;
        case 1: m_PenX = (m_Width - MeasureLine()) / 2; break;
        case 2: m_PenX = m_Width - MeasureLine(); break;
        default: break;
    }
}

void CTextImage::BlendPixel(uint8_t* d, const uint8_t* s) {
    const int w = s[3] - d[3] + 255;
    for (int c = 0; c < 3; ++c) {
        int v = d[c] + (((s[c] - d[c]) * w) >> 8);
        d[c] = (uint8_t)std::clamp(v, 0, 255);
    }
    d[3] = (uint8_t)(d[3] + (((255 - d[3]) * s[3]) >> 8));
}

namespace {

// What a pass over one glyph needs: its coverage with a margin of zeros, the
// sources in order, the pixels reached.
struct EdgeJob {
    uint8_t* bits;
    int pitch;
    const uint8_t* coverage;
    int cw;  // bytes per row of coverage
    int count;
    // The coverage of the i-th source of pixel (x, y) is at y * cw + x + offset[i].
    ptrdiff_t offset[8];
    D3DCOLOR color;
    int width;           // the image's: a run inside its row is loaded and stored whole
    int xa, xb, ya, yb;  // the pixels reached
};

constexpr int kMaxLanes = 16;

struct RowSources {
    // The coverage of each source of pixel xa of the row.
    const uint8_t* at[8];
};

inline RowSources SourcesOfRow(const EdgeJob& j, int y) {
    RowSources s;
    for (int i = 0; i < j.count; ++i) s.at[i] = j.coverage + ((ptrdiff_t)y * j.cw + j.xa + j.offset[i]);
    return s;
}

inline uint32_t* RowOf(const EdgeJob& j, int y) { return reinterpret_cast<uint32_t*>(j.bits + (size_t)y * j.pitch); }

// Pixel by pixel, with BlendPixel itself: for a processor without SSE2.
void GatherRows1(const EdgeJob& j) {
    uint8_t stamp[4] = {(uint8_t)j.color, (uint8_t)(j.color >> 8), (uint8_t)(j.color >> 16), 0};
    const int alpha = (int)(j.color >> 24);
    for (int y = j.ya; y < j.yb; ++y) {
        uint32_t* line = RowOf(j, y);
        const RowSources s = SourcesOfRow(j, y);
        for (int x = j.xa; x < j.xb; ++x)
            for (int i = 0; i < j.count; ++i) {
                const int c = s.at[i][x - j.xa];
                if (c == 0) continue;
                stamp[3] = (uint8_t)(alpha * c / 64);
                CTextImage::BlendPixel(reinterpret_cast<uint8_t*>(line + x), stamp);
            }
    }
}

}  // namespace

#if defined(__x86_64__) || defined(__i386__)
namespace {

#define QIR_SSE2 inline __attribute__((always_inline, target("sse2")))
#define QIR_AVX2 inline __attribute__((always_inline, target("avx2")))

// The runs hold a pixel a 16-bit lane, blue, green and red apart, and alpha
// as its complement ia = 255 - alpha, which both the weight and the alpha's
// step take: BlendPixel's w = sa - alpha + 255 is sa + ia, and its new alpha
// alpha + (((255 - alpha) * sa) >> 8) is ia - ((ia * sa) >> 8) complemented.
// Each channel's (x * w) >> 8 is one signed multiply-high of x << 7 and
// w << 1, exact for x in [-255, 255] and w in [0, 510].

struct Edge8 {
    __m128i alpha, b, g, r;
};

QIR_SSE2 Edge8 EdgeColour8(D3DCOLOR color) {
    return {_mm_set1_epi16((short)(color >> 24)), _mm_set1_epi16((short)(color & 0xFF)),
            _mm_set1_epi16((short)((color >> 8) & 0xFF)), _mm_set1_epi16((short)((color >> 16) & 0xFF))};
}

QIR_SSE2 void Mix8(__m128i& d, __m128i s, __m128i w2) {
    const __m128i v = _mm_add_epi16(_mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(s, d), 7), w2), d);
    d = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
}

// One stamp of coverage c (lanes of 0 stay as they are).
QIR_SSE2 void Stamp8(__m128i c, const Edge8& e, __m128i& b, __m128i& g, __m128i& r, __m128i& ia) {
    const __m128i ff = _mm_set1_epi16(255);
    const __m128i sa = _mm_and_si128(_mm_srli_epi16(_mm_mullo_epi16(c, e.alpha), 6), ff);
    const __m128i w = _mm_and_si128(_mm_add_epi16(sa, ia), _mm_cmpgt_epi16(c, _mm_setzero_si128()));
    const __m128i w2 = _mm_add_epi16(w, w);
    Mix8(b, e.b, w2), Mix8(g, e.g, w2), Mix8(r, e.r, w2);
    ia = _mm_sub_epi16(ia, _mm_srli_epi16(_mm_mullo_epi16(ia, sa), 8));
}

QIR_SSE2 bool Blank8(const uint8_t* c) {
    uint64_t v;
    std::memcpy(&v, c, sizeof v);
    return v == 0;
}

// The pixels [x, x + n) of a row, n at most 8; s at the row's pixel xa.
QIR_SSE2 void Run8(const EdgeJob& j, const RowSources& s, uint32_t* line, int x, int n, const Edge8& e) {
    const int at = x - j.xa;
    int i = 0;
    while (i < j.count && Blank8(s.at[i] + at)) ++i;
    if (i == j.count) return;  // no stamp reaches these pixels
    // Pixels past the pass have no coverage and come out as they were, so a
    // run inside the row is taken whole; one reaching past it, by its size.
    const bool whole = x + 8 <= j.width;
    alignas(16) uint32_t part[8] = {};
    const uint32_t* p = line + x;
    if (!whole) std::memcpy(part, p, (size_t)n * 4), p = part;
    const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    const __m128i bg =
        _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(p0, 16), 16), _mm_srai_epi32(_mm_slli_epi32(p1, 16), 16));
    const __m128i ra = _mm_packs_epi32(_mm_srai_epi32(p0, 16), _mm_srai_epi32(p1, 16));
    const __m128i ff = _mm_set1_epi16(255), zero = _mm_setzero_si128();
    __m128i b = _mm_and_si128(bg, ff), g = _mm_srli_epi16(bg, 8), r = _mm_and_si128(ra, ff),
            ia = _mm_xor_si128(_mm_srli_epi16(ra, 8), ff);
    for (; i < j.count; ++i) {
        if (Blank8(s.at[i] + at)) continue;
        const __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.at[i] + at)), zero);
        Stamp8(c, e, b, g, r, ia);
    }
    const __m128i bg2 = _mm_or_si128(b, _mm_slli_epi16(g, 8));
    const __m128i ra2 = _mm_or_si128(r, _mm_slli_epi16(_mm_xor_si128(ia, ff), 8));
    uint32_t* q = whole ? line + x : part;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_unpacklo_epi16(bg2, ra2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 4), _mm_unpackhi_epi16(bg2, ra2));
    if (!whole) std::memcpy(line + x, part, (size_t)n * 4);
}

__attribute__((target("sse2"))) void GatherRows8(const EdgeJob& j) {
    const Edge8 e = EdgeColour8(j.color);
    for (int y = j.ya; y < j.yb; ++y) {
        uint32_t* line = RowOf(j, y);
        const RowSources s = SourcesOfRow(j, y);
        for (int x = j.xa; x < j.xb; x += 8) Run8(j, s, line, x, std::min(8, j.xb - x), e);
    }
}

struct Edge16 {
    __m256i alpha, b, g, r;
};

QIR_AVX2 Edge16 EdgeColour16(D3DCOLOR color) {
    return {_mm256_set1_epi16((short)(color >> 24)), _mm256_set1_epi16((short)(color & 0xFF)),
            _mm256_set1_epi16((short)((color >> 8) & 0xFF)), _mm256_set1_epi16((short)((color >> 16) & 0xFF))};
}

QIR_AVX2 void Mix16(__m256i& d, __m256i s, __m256i w2) {
    const __m256i v = _mm256_add_epi16(_mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(s, d), 7), w2), d);
    d = _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

QIR_AVX2 void Stamp16(__m256i c, const Edge16& e, __m256i& b, __m256i& g, __m256i& r, __m256i& ia) {
    const __m256i ff = _mm256_set1_epi16(255);
    const __m256i sa = _mm256_and_si256(_mm256_srli_epi16(_mm256_mullo_epi16(c, e.alpha), 6), ff);
    const __m256i w = _mm256_and_si256(_mm256_add_epi16(sa, ia), _mm256_cmpgt_epi16(c, _mm256_setzero_si256()));
    const __m256i w2 = _mm256_add_epi16(w, w);
    Mix16(b, e.b, w2), Mix16(g, e.g, w2), Mix16(r, e.r, w2);
    ia = _mm256_sub_epi16(ia, _mm256_srli_epi16(_mm256_mullo_epi16(ia, sa), 8));
}

// One source's coverage of 16 pixels: of a row, or of 8 of a row and the 8
// below them.
template <bool kPair>
QIR_AVX2 __m128i Coverage16(const EdgeJob& j, const uint8_t* c) {
    if constexpr (kPair)
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + j.cw)));
    else
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
}

// The pixels [x, x + n) of a row, n at most 16, as Run8 does them; or, as a
// pair, [x, x + n) of the row and of the next, n at most 8, so that a glyph's
// last few columns take half as many runs.
template <bool kPair>
QIR_AVX2 void Run16(const EdgeJob& j, const RowSources& s, uint32_t* line, uint32_t* next, int x, int n,
                    const Edge16& e) {
    const int at = x - j.xa;
    int i = 0;
    __m128i c8 = _mm_setzero_si128();
    for (; i < j.count; ++i) {
        c8 = Coverage16<kPair>(j, s.at[i] + at);
        if (!_mm_testz_si128(c8, c8)) break;
    }
    if (i == j.count) return;
    const int lanes = kPair ? 8 : 16;
    const bool whole = x + lanes <= j.width;
    uint32_t* first = line + x;
    uint32_t* second = kPair ? next + x : line + x + 8;
    alignas(32) uint32_t part[16] = {};
    if (!whole) {
        std::memcpy(part, first, (size_t)n * 4);
        if (kPair) std::memcpy(part + 8, second, (size_t)n * 4);
    }
    const uint32_t* from = whole ? first : part;
    const uint32_t* fromSecond = whole ? second : part + 8;
    const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fromSecond));
    // Pixels 0-3 and 8-11, 4-7 and 12-15: packed in lanes, they come out in order.
    const __m256i lo = _mm256_permute2x128_si256(p0, p1, 0x20), hi = _mm256_permute2x128_si256(p0, p1, 0x31);
    const __m256i low = _mm256_set1_epi32(0xFFFF), ff = _mm256_set1_epi16(255);
    const __m256i bg = _mm256_packus_epi32(_mm256_and_si256(lo, low), _mm256_and_si256(hi, low));
    const __m256i ra = _mm256_packus_epi32(_mm256_srli_epi32(lo, 16), _mm256_srli_epi32(hi, 16));
    __m256i b = _mm256_and_si256(bg, ff), g = _mm256_srli_epi16(bg, 8), r = _mm256_and_si256(ra, ff),
            ia = _mm256_xor_si256(_mm256_srli_epi16(ra, 8), ff);
    Stamp16(_mm256_cvtepu8_epi16(c8), e, b, g, r, ia);
    for (++i; i < j.count; ++i) {
        c8 = Coverage16<kPair>(j, s.at[i] + at);
        if (_mm_testz_si128(c8, c8)) continue;
        Stamp16(_mm256_cvtepu8_epi16(c8), e, b, g, r, ia);
    }
    const __m256i bg2 = _mm256_or_si256(b, _mm256_slli_epi16(g, 8));
    const __m256i ra2 = _mm256_or_si256(r, _mm256_slli_epi16(_mm256_xor_si256(ia, ff), 8));
    // Pixels 0-3 and 8-11, 4-7 and 12-15 again.
    const __m256i out0 = _mm256_unpacklo_epi16(bg2, ra2), out1 = _mm256_unpackhi_epi16(bg2, ra2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(whole ? first : part), _mm256_permute2x128_si256(out0, out1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(whole ? second : part + 8),
                        _mm256_permute2x128_si256(out0, out1, 0x31));
    if (!whole) {
        std::memcpy(first, part, (size_t)n * 4);
        if (kPair) std::memcpy(second, part + 8, (size_t)n * 4);
    }
}

// Runs of 16 along each row; a rest of 8 or fewer, two rows a run.
__attribute__((target("avx2"))) void GatherRows16(const EdgeJob& j) {
    if (j.xa >= j.xb || j.ya >= j.yb) return;
    const Edge16 e = EdgeColour16(j.color);
    const int rest = (j.xb - j.xa) % 16, restX = j.xb - rest;
    for (int y = j.ya; y < j.yb; ++y) {
        uint32_t* line = RowOf(j, y);
        const RowSources s = SourcesOfRow(j, y);
        for (int x = j.xa; x < restX; x += 16) Run16<false>(j, s, line, nullptr, x, 16, e);
        if (rest > 8) Run16<false>(j, s, line, nullptr, restX, rest, e);
    }
    if (rest == 0 || rest > 8) return;
    int y = j.ya;
    for (; y + 1 < j.yb; y += 2) Run16<true>(j, SourcesOfRow(j, y), RowOf(j, y), RowOf(j, y + 1), restX, rest, e);
    if (y < j.yb) Run8(j, SourcesOfRow(j, y), RowOf(j, y), restX, rest, EdgeColour8(j.color));
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#if defined(__SSE2__)
constexpr bool kHaveSse2 = true;
#else
const bool kHaveSse2 = __builtin_cpu_supports("sse2");
#endif

}  // namespace
#endif

namespace {

// The order in which a walk over the glyph's rows and columns meets a pixel's
// sources: the source at offset k lies at row -dy[k] and column -dx[k] from
// it, and the offsets of one glyph pixel come in turn. Kept for the offsets
// last asked, as every glyph asks the same.
const int* OrderOfSources(int count, const int* dx, const int* dy) {
    struct Order {
        int count = -1;
        int dx[8], dy[8], order[8];
    };
    thread_local Order last;
    const size_t bytes = (size_t)count * sizeof(int);
    if (count == last.count && std::memcmp(dx, last.dx, bytes) == 0 && std::memcmp(dy, last.dy, bytes) == 0)
        return last.order;
    for (int k = 0; k < count; ++k) {
        int i = k;
        for (; i > 0 &&
               (dy[last.order[i - 1]] < dy[k] || (dy[last.order[i - 1]] == dy[k] && dx[last.order[i - 1]] < dx[k]));
             --i)
            last.order[i] = last.order[i - 1];
        last.order[i] = k;
    }
    std::memcpy(last.dx, dx, bytes);
    std::memcpy(last.dy, dy, bytes);
    last.count = count;
    return last.order;
}

// A glyph row of n bytes into a row of coverage whose next 16 bytes are free
// margin: 16 at a time, the last 16 cut to the row.
void CopyCoverageRow(uint8_t* to, const uint8_t* from, int n) {
    typedef uint8_t Bytes __attribute__((vector_size(16)));
    alignas(16) static const uint8_t kKeep[32] = {255, 255, 255, 255, 255, 255, 255, 255,
                                                  255, 255, 255, 255, 255, 255, 255, 255};
    const uint8_t* end = g_GlyphBuffer + sizeof g_GlyphBuffer;
    for (int c = 0; c < n; c += 16) {
        Bytes v = Bytes{}, keep;
        const int left = std::min(16, n - c);
        // The last row of a full buffer is read no further than the buffer.
        if (end - (from + c) >= 16)
            std::memcpy(&v, from + c, 16);
        else
            std::memcpy(&v, from + c, (size_t)left);
        std::memcpy(&keep, kKeep + 16 - left, 16);
        v &= keep;
        std::memcpy(to + c, &v, 16);
    }
}

}  // namespace

// The edge pass as a gather: each pixel takes the stamps of its neighbours in
// the glyph one after another, in the order a walk over the glyph's rows and
// columns stamps them (the blend does not commute), with the arithmetic of
// BlendPixel on a row of pixels at a time.
void CTextImage::EdgePass(uint8_t* bits, int pitch, int x0, int y0, int bw, int bh, int stride, D3DCOLOR color,
                          int count, const int* dx, const int* dy, int lanes) {
    count = std::clamp(count, 0, 8);
    int minDx = 0, maxDx = 0, minDy = 0, maxDy = 0;
    for (int k = 0; k < count; ++k) {
        minDx = std::min(minDx, dx[k]), maxDx = std::max(maxDx, dx[k]);
        minDy = std::min(minDy, dy[k]), maxDy = std::max(maxDy, dy[k]);
    }
    // The glyph's coverage with a margin of zeros all round, wide enough for
    // a whole run of lanes past the last pixel.
    const int padX = maxDx - minDx, padY = maxDy - minDy;
    const int cw = bw + 2 * padX + kMaxLanes, ch = bh + 2 * padY;
    thread_local std::vector<uint8_t> coverage;
    if (coverage.size() < (size_t)cw * ch) coverage.resize((size_t)cw * ch);
    std::memset(coverage.data(), 0, (size_t)cw * ch);
    for (int row = 0; row < bh; ++row)
        CopyCoverageRow(&coverage[(size_t)(row + padY) * cw + padX], g_GlyphBuffer + (size_t)row * stride, bw);

    // Set field by field: offsets past count are never read, and not cleared.
    EdgeJob job;
    job.bits = bits, job.pitch = pitch, job.coverage = coverage.data(), job.cw = cw, job.count = count;
    job.color = color, job.width = m_Width;
    // The pixels the pass reaches, inside the image.
    job.xa = std::max(0, x0 + minDx), job.xb = std::min(m_Width, x0 + bw + maxDx);
    job.ya = std::max(0, y0 + minDy), job.yb = std::min(m_Height, y0 + bh + maxDy);
    const int* order = OrderOfSources(count, dx, dy);
    for (int i = 0; i < count; ++i)
        job.offset[i] = (ptrdiff_t)(padY - y0 - dy[order[i]]) * cw + (padX - x0 - dx[order[i]]);
#if defined(__x86_64__) || defined(__i386__)
    if (lanes >= 16 && kHaveAvx2) return GatherRows16(job);
    if (lanes >= 8 && kHaveSse2) return GatherRows8(job);
#endif
    (void)lanes;
    GatherRows1(job);
}

void CTextImage::DrawGlyph(uint8_t* bits, int pitch, int x0, int y0, DWORD size) {
    const int bw = (int)m_GlyphMetrics.gmBlackBoxX, bh = (int)m_GlyphMetrics.gmBlackBoxY;
    const int stride = (bw + 3) & ~3;
    if (bw <= 0 || bh <= 0 || (DWORD)stride * (DWORD)bh > size) return;

    if (m_EdgeMode >= 1 && m_EdgeMode <= 3)
        EdgePass(bits, pitch, x0, y0, bw, bh, stride, m_EdgeColor, g_EdgeCount[m_EdgeMode], g_EdgeDX[m_EdgeMode],
                 g_EdgeDY[m_EdgeMode]);
    // The text over its edge: each covered pixel stamped once.
    uint8_t stamp[4] = {(uint8_t)m_TextColor, (uint8_t)(m_TextColor >> 8), (uint8_t)(m_TextColor >> 16), 0};
    const int alpha = (int)(m_TextColor >> 24);
    for (int row = 0; row < bh; ++row) {
        const uint8_t* src = g_GlyphBuffer + row * stride;
        for (int col = 0; col < bw; ++col) {
            const int c = src[col];
            if (c <= 0) continue;
            stamp[3] = (uint8_t)(alpha * c / 64);
            const int x = x0 + col, y = y0 + row;
            if (x < 0 || y < 0 || x >= m_Width || y >= m_Height) continue;
            BlendPixel(bits + (size_t)y * pitch + (size_t)x * 4, stamp);
        }
    }
}

bool CTextImage::RenderNextChar() {
    if (!m_Surface) {
        DropText();
        return false;
    }
    const int size = (int)m_Text.size();
    const int lh = GetLineHeight();
    UINT code;
    while (true) {
        if (m_PenY + lh >= m_Height || m_Index >= size) {
            DropText();
            return false;
        }
        unsigned char b = (unsigned char)m_Text[m_Index++];
        if (b == 0x0A) {
            if (m_Index >= size) {  // a final line feed is not performed
                DropText();
                return false;
            }
            NewLine();
            continue;
        }
        code = b;
        if (IsCp932LeadByte(b)) {
            code = b * 256u + (m_Index < size ? (unsigned char)m_Text[m_Index] : 0u);
            ++m_Index;
        }
        break;
    }

    D3DLOCKED_RECT locked;
    if (FAILED(m_Surface->LockRect(&locked, nullptr, 0))) {
        DropText();
        return false;
    }
    if (code == 0x20 || code == kFullWidthSpace) {
        m_GlyphMetrics.gmCellIncX = code == 0x20 ? HalfLine(lh) : (short)lh;
    } else {
        DWORD bytes = FetchGlyph(code, m_GlyphMetrics, true);
        const int top = (int)m_TextMetric.tmAscent - (int)m_GlyphMetrics.gmptGlyphOrigin.y;
        // A right-aligned line ends exactly at the edge: its last glyph stays.
        // One that wraps is placed with the wrapped glyph in its measure.
        const int end = m_PenX + GetCharAdvance();
        if (m_Align == 2 ? end > m_Width : end >= m_Width) {
            NewLine();
            if (m_Align == 2) m_PenX -= GetCharAdvance();
        }
        if (m_PenY + lh >= m_Height) {
            DropText();
            m_Surface->UnlockRect();
            return false;
        }
        DrawGlyph(static_cast<uint8_t*>(locked.pBits), locked.Pitch, m_PenX + (int)m_GlyphMetrics.gmptGlyphOrigin.x,
                  m_PenY + top, bytes);
    }
    m_Surface->UnlockRect();
    m_PenX += m_GlyphMetrics.gmCellIncX + SpaceX();
    return true;
}

namespace {
constexpr int kInkReach = 4;
}  // namespace

void CTextImage::CopyToPage(int left, int top, int right, int bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, (int)m_Width);
    bottom = std::min(bottom, (int)m_Height);
    if (!m_Page || !m_Page->m_Surface || !g_Device || left >= right || top >= bottom) return;
    RECT src = {left, top, right, bottom};
    POINT dst = {m_PageX + left, m_PageY + top};
    g_Device->UpdateSurface(m_Surface, &src, m_Page->m_Surface, &dst);
}

void CTextImage::Upload() {
    if (!m_Surface) return;
    const int32_t penX = m_PenX, penY = m_PenY;
    if (penX <= m_RevealX && penY <= m_RevealY) {
        m_RevealX = penX;
        m_RevealY = penY;
        return;
    }
    CLockGuard lock(g_Data.m_Lock);
    const uint32_t px = (timeGetTime() - m_LastReveal) * (uint32_t)m_Speed / 1000u;
    if (px > 0) m_LastReveal = timeGetTime();
    if (m_Speed == 0) {
        if (m_Page) CImage::Upload();
        return;
    }
    const int lh = GetLineHeight();
    // A glyph's ink (its edge stamps, a negative bearing) can reach back left
    // of its pen and above its line, into what earlier strips copied before it
    // was drawn: each strip starts that far back, all of it already revealed.
    const int left = m_RevealX - kInkReach, top = m_RevealY - kInkReach;
    int64_t right = (int64_t)m_RevealX + px;
    // While text is left to draw, the pen's line is revealed no further than
    // the pen: a glyph drawn behind the reveal point would never be copied.
    if (penY <= m_RevealY && m_Index < (int)m_Text.size()) right = std::min<int64_t>(right, penX);
    if (right <= m_Width) {
        CopyToPage(left, top, (int)right, m_RevealY + lh);
        m_RevealX = (int)right;
    } else {
        CopyToPage(left, top, m_Width, m_RevealY + lh);
        if (penY <= m_RevealY) {
            // The pen is on this line: moving below it would never meet it.
            m_RevealX = penX;
            m_RevealY = penY;
        } else {
            m_RevealX = SpaceX();
            m_RevealY += lh;
        }
    }
}

namespace {

// A 1 x 1 transparent picture, for a text image that has no surface.
void WriteEmptyPngRecord(CMyFile* file) {
    int32_t start = file->Tell();
    file->WriteU32(0);
    CPngFile png;
    const unsigned char row[4] = {0, 0, 0, 0};
    png.OpenWrite(file, 1, 1);
    png.WriteRow(row);
    png.Close();
    int32_t end = file->Tell();
    file->Seek(start, 0);
    file->WriteU32((uint32_t)(end - start - 4));
    file->Seek(end, 0);
}

int32_t SignExtend16(unsigned v) { return (int16_t)(uint16_t)v; }

}  // namespace

void CTextImage::Save(CMyFile* file, std::vector<CVar*>&) {
    {
        CLockGuard lock(g_Data.m_Lock);
        if (m_Surface)
            SavePng(file);
        else
            WriteEmptyPngRecord(file);
    }
    file->WriteString(m_LogFont.lfFaceName);
    file->WriteU16((int)(m_LogFont.lfHeight & 0xFFFF));
    file->WriteU32(m_TextColor);
    file->WriteByte((unsigned char)m_EdgeMode);
    file->WriteU32(m_EdgeColor);
    file->WriteByte((unsigned char)m_Align);
    file->WriteU16(m_SpaceX & 0xFFFF);
    file->WriteU16(m_SpaceY & 0xFFFF);
    file->WriteU16(m_Speed & 0xFFFF);
    file->WriteU16(m_PenX & 0xFFFF);
    file->WriteU16(m_PenY & 0xFFFF);
}

void CTextImage::Load(CMyFile* file, std::vector<CVar*>&) {
    {
        CLockGuard lock(g_Data.m_Lock);
        uint32_t n = file->ReadU32();
        LoadPng(file, (int)n);
        if (!m_hDC) {
            SetDefaultFont();
            m_hDC = CreateCompatibleDC(nullptr);
        }
        file->ReadString(m_LogFont.lfFaceName, sizeof m_LogFont.lfFaceName);
        // Sign-extended, so that a character height (negative) survives.
        m_LogFont.lfHeight = SignExtend16(file->ReadU16());
        m_TextColor = file->ReadU32();
        m_EdgeMode = (uint8_t)file->ReadByte();
        m_EdgeColor = file->ReadU32();
        m_Align = (uint8_t)file->ReadByte();
        m_SpaceX = SignExtend16(file->ReadU16());
        m_SpaceY = SignExtend16(file->ReadU16());
        m_Speed = (int32_t)file->ReadU16();
        m_PenX = SignExtend16(file->ReadU16());
        m_PenY = SignExtend16(file->ReadU16());
        m_RevealX = m_PenX;
        m_RevealY = m_PenY;
    }
    UpdateFont();
}

void CTextImage::SkipRecord(CMyFile* file) {
    SkipPng(file, (int)file->ReadU32());
    char face[LF_FACESIZE];
    file->ReadString(face, sizeof face);
    // Height, colour, edge, edge colour, alignment, spacing, speed and pen.
    unsigned char fields[2 + 4 + 1 + 4 + 1 + 2 + 2 + 2 + 2 + 2];
    file->Read(fields, sizeof fields);
}
