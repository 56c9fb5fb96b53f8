#include "graphics/text_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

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

#define QIR_INLINE inline __attribute__((always_inline))

// N pixels a lane each; every value of the blend fits 16 bits.
template <int N>
struct Lanes {
    typedef uint16_t U16 __attribute__((vector_size(2 * N)));
    typedef int16_t S16 __attribute__((vector_size(2 * N)));
    typedef uint32_t U32 __attribute__((vector_size(4 * N)));
    typedef uint8_t U8 __attribute__((vector_size(N)));
};

// (x * w) >> 8 as int arithmetic gives it (rounded down), for x in
// [-255, 255] and w in [0, 510]: w's low byte and its bit 8 apart, the
// product of the magnitudes unsigned.
template <typename S16, typename U16>
QIR_INLINE void ScaledDifference(const S16& x, const U16& w, S16& out) {
    const S16 neg = x < 0;
    const U16 mag = (U16)((x ^ neg) - neg);
    const U16 p = mag * (w & 255);
    const S16 down = (S16)(p >> 8), up = (S16)((p + 255) >> 8);
    const S16 low = neg ? -up : down;
    out = low + (x & (S16)(w > 255));
}

// How a pass scales a difference by its weight.
enum Multiply {
    kMagnitudes,  // ScaledDifference
    kWide,        // in 32-bit lanes, which clang makes a multiply-high
    kSse2,        // multiply-high in asm, legacy and VEX encoded
    kAvx,
};

// (x << 7) * (w << 1) >> 16 as one multiply-high: (x * w) >> 8 exactly, for x
// in [-255, 255] and w in [0, 510], with both scaled values inside 16 bits.
// GCC in asm, as an intrinsic would not inline into the AVX2 pass's templates
// and it does not see the pattern in the 32-bit form.
template <int kMul, typename S16>
QIR_INLINE void MulHigh(S16& a, const S16& b) {
    if constexpr (kMul == kWide) {
        typedef int32_t S32 __attribute__((vector_size(2 * sizeof(S16))));
        a = __builtin_convertvector((__builtin_convertvector(a, S32) * __builtin_convertvector(b, S32)) >> 16, S16);
    }
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__clang__)
    else if constexpr (kMul == kAvx)
        asm("vpmulhw %1, %0, %0" : "+x"(a) : "x"(b));
    else if constexpr (kMul == kSse2)
        asm("pmulhw %1, %0" : "+x"(a) : "x"(b));
#endif
}

#if defined(__clang__)
constexpr int kMul8 = kWide, kMul16 = kWide;
#elif defined(__SSE2__)
constexpr int kMul8 = kSse2, kMul16 = kAvx;
#else
constexpr int kMul8 = kMagnitudes, kMul16 = kAvx;
#endif

// One channel of BlendPixel, for a stamp's channel sc (w zero: d stays); w2
// is w << 1.
template <int kMul, typename S16, typename U16>
QIR_INLINE void Mix(S16& d, const S16& sc, const U16& w, const S16& w2) {
    const S16 zero = S16{}, full = zero + 255;
    S16 v;
    if constexpr (kMul == kMagnitudes) {
        ScaledDifference((S16)(sc - d), w, v);
    } else {
        v = (S16)((sc - d) << 7);
        MulHigh<kMul>(v, w2);
    }
    v += d;
    v = v < zero ? zero : v;
    d = v > full ? full : v;
}

// What a pass over one glyph needs: its coverage with a margin of zeros, the
// sources in order, the pixels reached.
struct EdgeJob {
    uint8_t* bits;
    int pitch;
    const uint8_t* coverage;
    int cw;            // bytes per row of coverage
    int baseX, baseY;  // coverage position of pixel (0, 0) with no offset
    int count;
    const int* order;
    const int *dx, *dy;
    D3DCOLOR color;
    int xa, xb, ya, yb;
};

// The pixels [x, x + n) of row y, n at most N.
template <int N, int kMul>
QIR_INLINE void GatherRun(const EdgeJob& j, uint32_t* line, int y, int x, int n) {
    typedef typename Lanes<N>::U16 U16;
    typedef typename Lanes<N>::S16 S16;
    typedef typename Lanes<N>::U32 U32;
    typedef typename Lanes<N>::U8 U8;
    const U16 alpha = U16{} + (uint16_t)(j.color >> 24);
    const S16 sb = S16{} + (int16_t)(j.color & 0xFF), sg = S16{} + (int16_t)((j.color >> 8) & 0xFF),
              sr = S16{} + (int16_t)((j.color >> 16) & 0xFF);
    // A whole run as one load and store; only a short one copies by its size.
    U32 p = U32{};
    if (n == N)
        std::memcpy(&p, line + x, sizeof p);
    else
        std::memcpy(&p, line + x, (size_t)n * 4);
    S16 db = __builtin_convertvector(p & 255, S16), dg = __builtin_convertvector((p >> 8) & 255, S16),
        dr = __builtin_convertvector((p >> 16) & 255, S16), da = __builtin_convertvector(p >> 24, S16);
    bool touched = false;
    for (int i = 0; i < j.count; ++i) {
        const int k = j.order[i];
        // Coverage of the source of pixel x: glyph column x - x0 - dx.
        const uint8_t* src = j.coverage + (size_t)(y - j.dy[k] + j.baseY) * j.cw + (x - j.dx[k] + j.baseX);
        U8 c8;
        std::memcpy(&c8, src, sizeof c8);
        const U8 none = U8{};
        if (std::memcmp(&c8, &none, sizeof c8) == 0) continue;  // no stamp here from this side
        touched = true;
        const U16 c = __builtin_convertvector(c8, U16);
        // Where nothing is stamped both weights are zero, which leaves a pixel as it is.
        const U16 on = (U16)(c > 0);
        const U16 sa = ((c * alpha) >> 6) & 255 & on;  // the stamp's alpha, a byte
        const U16 w = (U16)((S16)sa - da + 255) & on;
        const S16 w2 = (S16)(w << 1);
        Mix<kMul>(db, sb, w, w2), Mix<kMul>(dg, sg, w, w2), Mix<kMul>(dr, sr, w, w2);
        da += (S16)((((U16)(255 - da)) * sa) >> 8);
    }
    if (!touched) return;
    p = __builtin_convertvector(db, U32) | __builtin_convertvector(dg, U32) << 8 |
        __builtin_convertvector(dr, U32) << 16 | __builtin_convertvector(da, U32) << 24;
    if (n == N)
        std::memcpy(line + x, &p, sizeof p);
    else
        std::memcpy(line + x, &p, (size_t)n * 4);
}

// Runs of N pixels, and one of N / 2 where that holds the rest.
template <int N, int kMul>
QIR_INLINE void GatherRows(const EdgeJob& j) {
    for (int y = j.ya; y < j.yb; ++y) {
        uint32_t* line = reinterpret_cast<uint32_t*>(j.bits + (size_t)y * j.pitch);
        for (int x = j.xa; x < j.xb; x += N) {
            const int n = std::min(N, j.xb - x);
            if (n <= N / 2)
                GatherRun<N / 2, kMul>(j, line, y, x, n);
            else
                GatherRun<N, kMul>(j, line, y, x, n);
        }
    }
}

constexpr int kMaxLanes = 16;

void GatherRows8(const EdgeJob& j) { GatherRows<8, kMul8>(j); }
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void GatherRows16(const EdgeJob& j) { GatherRows<16, kMul16>(j); }
const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

// The edge pass as a gather: each pixel takes the stamps of its neighbours in
// the glyph one after another, in the order a walk over the glyph's rows and
// columns stamps them (the blend does not commute), with the arithmetic of
// BlendPixel on a row of pixels at a time.
void CTextImage::EdgePass(uint8_t* bits, int pitch, int x0, int y0, int bw, int bh, int stride, D3DCOLOR color,
                          int count, const int* dx, const int* dy) {
    // A pixel's source at offset k lies at row -dy[k] and column -dx[k] from
    // it: the sources in the glyph's order.
    int order[8];
    count = std::min(count, 8);
    for (int k = 0; k < count; ++k) {
        int i = k;
        for (; i > 0 && (dy[order[i - 1]] < dy[k] || (dy[order[i - 1]] == dy[k] && dx[order[i - 1]] < dx[k])); --i)
            order[i] = order[i - 1];
        order[i] = k;
    }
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
    coverage.assign((size_t)cw * (size_t)ch, 0);
    for (int row = 0; row < bh; ++row)
        std::memcpy(&coverage[(size_t)(row + padY) * cw + padX], g_GlyphBuffer + row * stride, (size_t)bw);

    // The pixels the pass reaches, inside the image.
    const EdgeJob job{bits,
                      pitch,
                      coverage.data(),
                      cw,
                      padX - x0,
                      padY - y0,
                      count,
                      order,
                      dx,
                      dy,
                      color,
                      std::max(0, x0 + minDx),
                      std::min(m_Width, x0 + bw + maxDx),
                      std::max(0, y0 + minDy),
                      std::min(m_Height, y0 + bh + maxDy)};
#if defined(__x86_64__) || defined(__i386__)
    if (kHaveAvx2) return GatherRows16(job);
#endif
    GatherRows8(job);
}

void CTextImage::DrawGlyph(uint8_t* bits, int pitch, int x0, int y0, DWORD size) {
    const int bw = (int)m_GlyphMetrics.gmBlackBoxX, bh = (int)m_GlyphMetrics.gmBlackBoxY;
    const int stride = (bw + 3) & ~3;
    if (bw <= 0 || bh <= 0 || (DWORD)stride * (DWORD)bh > size) return;

    auto stampPass = [&](D3DCOLOR color, int count, const int* dx, const int* dy) {
        uint8_t stamp[4] = {(uint8_t)color, (uint8_t)(color >> 8), (uint8_t)(color >> 16), 0};
        const int alpha = (int)(color >> 24);
        for (int row = 0; row < bh; ++row) {
            const uint8_t* src = g_GlyphBuffer + row * stride;
            for (int col = 0; col < bw; ++col) {
                const int c = src[col];
                if (c <= 0) continue;
                stamp[3] = (uint8_t)(alpha * c / 64);
                for (int k = 0; k < count; ++k) {
                    const int x = x0 + col + dx[k], y = y0 + row + dy[k];
                    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height) continue;
                    BlendPixel(bits + (size_t)y * pitch + (size_t)x * 4, stamp);
                }
            }
        }
    };
    if (m_EdgeMode >= 1 && m_EdgeMode <= 3)
        EdgePass(bits, pitch, x0, y0, bw, bh, stride, m_EdgeColor, g_EdgeCount[m_EdgeMode], g_EdgeDX[m_EdgeMode],
                 g_EdgeDY[m_EdgeMode]);
    static const int kNone[1] = {0};
    stampPass(m_TextColor, 1, kNone, kNone);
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
