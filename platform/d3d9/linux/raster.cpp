/*
 * Rasterises textured and diffuse-coloured triangles, axis-aligned quads and solid rectangles on
 * the CPU into rows of 32-bit pixels. DrawTriangle snaps the corners to 1/256 pixel, derives
 * interpolation planes and a row plan, solves the covered span of a row from the three edges, and
 * lets ShadeSpan gather texels and colours for WriteRow, which combines, tests and blends.
 * DrawQuadFast feeds WriteRow from one table of column taps instead, and returns false with
 * nothing drawn when a quad does not qualify. Both routes must give identical pixels, so they
 * share setup, quantisation and colour arithmetic. Row buffers are per thread and reused between
 * calls.
 */
#include "platform/d3d9/linux/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && !defined(QIR_NO_SIMD)
#define QIR_X86_SIMD 1
#include <immintrin.h>
#endif

namespace qirplat::d3d {

namespace {

// ---- Integer colour arithmetic, shared by both paths ------------------------

inline uint32_t Div255(uint32_t v) { return (v + 127) / 255; }  // rounded, for v up to 2^31
inline uint32_t Ch(uint32_t c, int shift) { return (c >> shift) & 0xFF; }
// The parts are not masked, so a value above 255 would spill into the channel above it.
inline uint32_t Pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// ---- Sampling -----------------------------------------------------------

// Texel coordinates in 1/256 texel, rounded: both paths quantise the same way.
inline int32_t ToFixed(double texel) {
    double s = texel * 256.0;
    // The limits of plus and minus 2^30 leave room for LinearTap to subtract 128, and for index
    // arithmetic after it, without overflowing 32 bits. The test is written negated because a
    // comparison with NaN is false.
    if (!(s > -1073741824.0)) return -1073741824;  // also NaN
    if (s > 1073741824.0) return 1073741824;
    return (int32_t)std::lrint(s);  // to nearest, one instruction
}

// A texel index after addressing; -1 means the border colour.
inline int Address(int i, int n, DWORD mode) {
    // The unsigned compare rejects negative and too large indices in one test, so indices in range
    // skip the switch. n must be positive, since mirror and wrap divide by it.
    if ((unsigned)i < (unsigned)n) return i;
    switch (mode) {
        case D3DTADDRESS_CLAMP: return i < 0 ? 0 : (i >= n ? n - 1 : i);
        case D3DTADDRESS_BORDER: return (i < 0 || i >= n) ? -1 : i;
        // The pattern repeats after 2n texels, the second half reversed. With n = 4, index 5 gives
        // 8 - 1 - 5 = 2, and index -1 becomes 7 and then 0.
        case D3DTADDRESS_MIRROR: {
            int m = i % (2 * n);
            if (m < 0) m += 2 * n;
            return m < n ? m : 2 * n - 1 - m;
        }
        // Reflects once about zero and clamps beyond that: with n = 4, -1 gives 0, -4 gives 3, and
        // -9 gives 8, clamped to 3.
        case D3DTADDRESS_MIRRORONCE: {
            int m = i < 0 ? -1 - i : i;
            return m >= n ? n - 1 : m;
        }
        // Wrap, and also the result for modes not listed. The remainder keeps the sign of i, so -1
        // with n = 4 gives -1 and needs n added to reach 3.
        default: {
            int m = i % n;
            return m < 0 ? m + n : m;
        }
    }
}

inline uint32_t Texel(const Pipeline& p, int x, int y) {
    // Must come before the address calculation, as -1 from Address would otherwise read outside
    // the row. The border colour is returned as it is, without the forced alpha of an opaque
    // texture.
    if (x < 0 || y < 0) return p.borderColor;
    uint32_t c = reinterpret_cast<const uint32_t*>(p.texBits + (size_t)y * (size_t)p.texPitch)[x];
    return p.texOpaque ? (c | 0xFF000000u) : c;
}

// The weights are in 1/256 and sum to 256 on each axis, so the result carries 16 fraction bits and
// 32768 rounds it. Between 0 and 255 with fx = 128 and fy = 0: 32640 * 256 + 32768 = 8388608, and
// shifted by 16 that is 128. The largest possible result is 255, so no clamp is needed.
inline uint32_t Bilerp(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint32_t fx, uint32_t fy) {
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        uint32_t top = Ch(c00, s) * (256 - fx) + Ch(c10, s) * fx;
        uint32_t bot = Ch(c01, s) * (256 - fx) + Ch(c11, s) * fx;
        out |= ((top * (256 - fy) + bot * fy + 32768) >> 16) << s;
    }
    return out;
}

// One axis of a sample: texel indices and the weight of the second.
struct Tap {
    int i0, i1;
    // In 1/256, from 0 to 255; zero means that the second texel has no influence.
    uint32_t f;
};

inline Tap PointTap(int32_t t, int n, DWORD mode) {
    // The shift rounds down for negative values too, so a point just left of the texture lands on
    // texel -1 and is addressed as outside, not merged into texel 0.
    int i = Address(t >> 8, n, mode);
    return Tap{i, i, 0};
}

inline Tap LinearTap(int32_t t, int n, DWORD mode) {
    // Texel centres lie at half positions, so half a texel comes off first. For t = 300, s is 172:
    // texels 0 and 1, weight 172. For t = 100, s is -28: texels -1 and 0, weight 228.
    int32_t s = t - 128;
    int i = s >> 8;
    return Tap{Address(i, n, mode), Address(i + 1, n, mode), (uint32_t)(s & 255)};
}

inline uint32_t SampleTaps(const Pipeline& p, const Tap& x, const Tap& y) {
    uint32_t c00 = Texel(p, x.i0, y.i0);
    // Bilerp with two zero weights returns c00 exactly, so this saves three reads without changing
    // the pixel. Point taps end here, since their weight is zero.
    if (x.f == 0 && y.f == 0) return c00;
    return Bilerp(c00, Texel(p, x.i1, y.i0), Texel(p, x.i0, y.i1), Texel(p, x.i1, y.i1), x.f, y.f);
}

// ---- Stage 0 --------------------------------------------------------------

inline uint32_t Arg(DWORD sel, uint32_t tex, uint32_t diffuse, uint32_t factor) {
    uint32_t v;
    switch (sel & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE:
        // With a single stage there is no earlier result, so CURRENT reads the diffuse colour.
        case D3DTA_CURRENT: v = diffuse; break;
        case D3DTA_TEXTURE: v = tex; break;
        case D3DTA_TFACTOR: v = factor; break;
        case D3DTA_TEMP: v = 0; break;
        default: v = 0xFFFFFFFF; break;  // specular and constant default to white
    }
    if (sel & D3DTA_COMPLEMENT) v = ~v;
    // The multiplication copies the alpha byte into all four channels: 0x80 becomes 0x80808080.
    if (sel & D3DTA_ALPHAREPLICATE) v = (v >> 24) * 0x01010101u;
    return v;
}

// Works on one channel: x and y are the first and second argument, and ta, da and fa the alphas of
// texture, diffuse and factor, all 0 to 255. Cases that return at once cannot leave that range;
// the others go through the clamp. MODULATE2X of 200 and 200 gives 314 and is clamped to 255,
// while ADDSIGNED of 100 and 50 gives 22.
inline uint32_t Op(DWORD op, uint32_t x, uint32_t y, uint32_t ta, uint32_t da, uint32_t fa) {
    int v;
    switch (op) {
        case D3DTOP_SELECTARG2: return y;
        case D3DTOP_MODULATE: return Div255(x * y);
        case D3DTOP_MODULATE2X: v = (int)Div255(2 * x * y); break;
        case D3DTOP_MODULATE4X: v = (int)Div255(4 * x * y); break;
        case D3DTOP_ADD: v = (int)(x + y); break;
        case D3DTOP_ADDSIGNED: v = (int)(x + y) - 128; break;
        case D3DTOP_ADDSIGNED2X: v = 2 * ((int)(x + y) - 128); break;
        case D3DTOP_SUBTRACT: v = (int)x - (int)y; break;
        // The sum less the product: 128 and 128 give 256 - 64 = 192.
        case D3DTOP_ADDSMOOTH: v = (int)(x + y - Div255(x * y)); break;
        case D3DTOP_BLENDDIFFUSEALPHA: return Div255(x * da + y * (255 - da));
        case D3DTOP_BLENDTEXTUREALPHA: return Div255(x * ta + y * (255 - ta));
        case D3DTOP_BLENDFACTORALPHA: return Div255(x * fa + y * (255 - fa));
        case D3DTOP_BLENDCURRENTALPHA: return Div255(x * da + y * (255 - da));
        case D3DTOP_BLENDTEXTUREALPHAPM: v = (int)(x + Div255(y * (255 - ta))); break;
        default: return x;  // SELECTARG1, and operations this device does not do
    }
    return (uint32_t)std::clamp(v, 0, 255);
}

inline uint32_t Combine(const Pipeline& p, uint32_t tex, uint32_t diffuse) {
    // A disabled colour operation passes the diffuse colour through whole, whatever the alpha
    // operation says. A disabled alpha operation on its own keeps the diffuse alpha.
    if (p.colorOp == D3DTOP_DISABLE) return diffuse;
    uint32_t ta = tex >> 24, da = diffuse >> 24, fa = p.textureFactor >> 24;
    uint32_t c1 = Arg(p.colorArg1, tex, diffuse, p.textureFactor);
    uint32_t c2 = Arg(p.colorArg2, tex, diffuse, p.textureFactor);
    uint32_t r = Op(p.colorOp, Ch(c1, 16), Ch(c2, 16), ta, da, fa);
    uint32_t g = Op(p.colorOp, Ch(c1, 8), Ch(c2, 8), ta, da, fa);
    uint32_t b = Op(p.colorOp, Ch(c1, 0), Ch(c2, 0), ta, da, fa);
    uint32_t a = da;
    if (p.alphaOp != D3DTOP_DISABLE) {
        uint32_t a1 = Arg(p.alphaArg1, tex, diffuse, p.textureFactor) >> 24;
        uint32_t a2 = Arg(p.alphaArg2, tex, diffuse, p.textureFactor) >> 24;
        a = Op(p.alphaOp, a1, a2, ta, da, fa);
    }
    return Pack(a, r, g, b);
}

inline bool ArgIsTexture(DWORD sel) { return (sel & D3DTA_SELECTMASK) == D3DTA_TEXTURE; }

// Operations not named here count as reading both arguments. That can cost a needless texture read
// but does not change the combined colour.
inline bool OpReads(DWORD op, int arg) {
    switch (op) {
        case D3DTOP_DISABLE: return false;
        case D3DTOP_SELECTARG1: return arg == 1;
        case D3DTOP_SELECTARG2: return arg == 2;
        default: return true;
    }
}

bool UsesTexture(const Pipeline& p) {
    // Without texture bits the answer is false, and Combine is then given opaque white as the
    // texel.
    if (!p.texBits || p.colorOp == D3DTOP_DISABLE) return false;
    auto opUses = [](DWORD op, DWORD a1, DWORD a2) {
        // These two weigh by the texture's alpha, so they need the texel even when neither
        // argument selects it.
        if (op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM) return true;
        return (OpReads(op, 1) && ArgIsTexture(a1)) || (OpReads(op, 2) && ArgIsTexture(a2));
    };
    return opUses(p.colorOp, p.colorArg1, p.colorArg2) || opUses(p.alphaOp, p.alphaArg1, p.alphaArg2);
}

// ---- Blend ------------------------------------------------------------------

inline uint32_t Factor(DWORD f, uint32_t s, uint32_t d, uint32_t sa, uint32_t da, bool alpha) {
    switch (f) {
        case D3DBLEND_ZERO: return 0;
        case D3DBLEND_SRCCOLOR: return s;
        case D3DBLEND_INVSRCCOLOR: return 255 - s;
        case D3DBLEND_SRCALPHA: return sa;
        case D3DBLEND_INVSRCALPHA: return 255 - sa;
        case D3DBLEND_DESTALPHA: return da;
        case D3DBLEND_INVDESTALPHA: return 255 - da;
        case D3DBLEND_DESTCOLOR: return d;
        case D3DBLEND_INVDESTCOLOR: return 255 - d;
        case D3DBLEND_SRCALPHASAT: return alpha ? 255 : std::min(sa, 255 - da);
        default: return 255;  // ONE
    }
}

inline uint32_t BlendPixel(const Pipeline& p, uint32_t src, uint32_t dst) {
    if (!p.blend) return src;
    uint32_t sa = src >> 24, da = dst >> 24, out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        uint32_t s = Ch(src, sh), d = Ch(dst, sh);
        bool alpha = sh == 24;
        uint32_t fs = Factor(p.srcBlend, s, d, sa, da, alpha), fd = Factor(p.destBlend, s, d, sa, da, alpha);
        // Signed and wide, because the subtracting operations can go below zero; such results
        // become 0 further down.
        int64_t v;
        switch (p.blendOp) {
            case D3DBLENDOP_SUBTRACT: v = (int64_t)(s * fs) - (int64_t)(d * fd); break;
            case D3DBLENDOP_REVSUBTRACT: v = (int64_t)(d * fd) - (int64_t)(s * fs); break;
            // MIN and MAX ignore the blend factors. Multiplying by 255 cancels the division below,
            // which the cases share.
            case D3DBLENDOP_MIN: v = (int64_t)std::min(s, d) * 255; break;
            case D3DBLENDOP_MAX: v = (int64_t)std::max(s, d) * 255; break;
            default: v = (int64_t)(s * fs + d * fd); break;
        }
        // Two full products add up to 130050, which divides to 510, so the upper clamp is needed
        // as well.
        uint32_t c = v <= 0 ? 0 : std::min<uint32_t>(255, Div255((uint32_t)v));
        out |= c << sh;
    }
    return out;
}

inline bool AlphaPasses(const Pipeline& p, uint32_t src) {
    if (!p.alphaTest) return true;
    // Just the low eight bits of the reference take part, to match the range of the source alpha.
    uint32_t a = src >> 24, r = p.alphaRef & 0xFF;
    switch (p.alphaFunc) {
        case D3DCMP_NEVER: return false;
        case D3DCMP_LESS: return a < r;
        case D3DCMP_EQUAL: return a == r;
        case D3DCMP_LESSEQUAL: return a <= r;
        case D3DCMP_GREATER: return a > r;
        case D3DCMP_NOTEQUAL: return a != r;
        case D3DCMP_GREATEREQUAL: return a >= r;
        default: return true;
    }
}

// ---- Row kernels of the fast path (exactly the arithmetic above) ----------

inline uint32_t AlphaBlendScalar(uint32_t s, uint32_t d) {
    // Equals BlendPixel with SRCALPHA, INVSRCALPHA and ADD. The weights sum to 255, so a channel
    // stays within 255 * 255 and needs no clamp. Alpha is blended by itself like the other
    // channels.
    uint32_t a = s >> 24, ia = 255 - a;
    return Pack(Div255(Ch(s, 24) * a + Ch(d, 24) * ia), Div255(Ch(s, 16) * a + Ch(d, 16) * ia),
                Div255(Ch(s, 8) * a + Ch(d, 8) * ia), Div255(Ch(s, 0) * a + Ch(d, 0) * ia));
}

inline uint32_t ModulateScalar(uint32_t s, uint32_t k) {
    return Pack(Div255(Ch(s, 24) * Ch(k, 24)), Div255(Ch(s, 16) * Ch(k, 16)), Div255(Ch(s, 8) * Ch(k, 8)),
                Div255(Ch(s, 0) * Ch(k, 0)));
}

#ifdef QIR_X86_SIMD

inline __m128i Div255x8(__m128i v) {  // exact rounding for v up to 65535
    // Replaces the division by shifts on 16-bit lanes. For 65025 (255 * 255), t is 65153, t >> 8
    // is 254, and 65407 >> 8 is 255. The products and weighted sums passed in do not exceed 65025,
    // so adding 128 does not wrap.
    __m128i t = _mm_add_epi16(v, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// out = src modulated by k, channel by channel.
void ModulateRow(const uint32_t* src, uint32_t* out, int n, uint32_t k) {
    const __m128i zero = _mm_setzero_si128();
    // Widens the four bytes of k to 16-bit lanes, twice over, to line up with two widened pixels.
    const __m128i kk = _mm_unpacklo_epi8(_mm_set1_epi32((int)k), zero);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i lo = Div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), kk));
        __m128i hi = Div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), kk));
        // Low half first, so the four pixels keep their order. Unaligned loads and stores let a
        // row start at any pixel.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    // The last one to three pixels; ModulateScalar rounds the same way, so the seam does not show.
    for (; i < n; ++i) out[i] = ModulateScalar(src[i], k);
}

// dst = s * alpha(s) + dst * (1 - alpha(s)) on every channel, where s is the
// source pixel, first modulated by k when Modulate. Runs of fully opaque or
// fully transparent sources skip the arithmetic (it would give the same).
template <bool Modulate>
void AlphaBlendRowSse2(uint32_t* dst, const uint32_t* src, int n, uint32_t k) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ff = _mm_set1_epi16(255);
    const __m128i alphaMask = _mm_set1_epi32((int)0xFF000000u);
    const __m128i kk = _mm_unpacklo_epi8(_mm_set1_epi32((int)k), zero);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i am = _mm_and_si128(s, alphaMask);
        // Holds with Modulate as well: an alpha of zero stays zero whatever k is, and the
        // destination is left as it was.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(am, zero)) == 0xFFFF) continue;
        // Valid only without Modulate, since k could lower an alpha of 255 and the pixel would
        // then need blending.
        if (!Modulate && _mm_movemask_epi8(_mm_cmpeq_epi32(am, alphaMask)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
            continue;
        }
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
        if (Modulate) {
            slo = Div255x8(_mm_mullo_epi16(slo, kk));
            shi = Div255x8(_mm_mullo_epi16(shi, kk));
        }
        __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
        // Selector 0xFF picks the fourth lane of a group, the pixel's alpha, and copies it over
        // all four lanes. It is taken after modulation, so k's alpha counts.
        __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(slo, 0xFF), 0xFF);
        __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(shi, 0xFF), 0xFF);
        // s * a + d * (255 - a) is at most 65025 and so fits an unsigned 16-bit lane.
        __m128i rlo = _mm_add_epi16(_mm_mullo_epi16(slo, alo), _mm_mullo_epi16(dlo, _mm_sub_epi16(ff, alo)));
        __m128i rhi = _mm_add_epi16(_mm_mullo_epi16(shi, ahi), _mm_mullo_epi16(dhi, _mm_sub_epi16(ff, ahi)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(Div255x8(rlo), Div255x8(rhi)));
    }
    for (; i < n; ++i) dst[i] = AlphaBlendScalar(Modulate ? ModulateScalar(src[i], k) : src[i], dst[i]);
}

// The target attribute allows AVX2 instructions in this function though the rest may be built for
// a lesser CPU. It may run only where AVX2 is present, which AlphaBlendRow checks.
__attribute__((target("avx2"))) inline __m256i Div255x16(__m256i v) {
    __m256i t = _mm256_add_epi16(v, _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// The same, eight pixels at a time.
template <bool Modulate>
__attribute__((target("avx2"))) void AlphaBlendRowAvx2(uint32_t* dst, const uint32_t* src, int n, uint32_t k) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ff = _mm256_set1_epi16(255);
    const __m256i alphaMask = _mm256_set1_epi32((int)0xFF000000u);
    const __m256i kk = _mm256_unpacklo_epi8(_mm256_set1_epi32((int)k), zero);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i am = _mm256_and_si256(s, alphaMask);
        // All 32 mask bits set read as -1 in a signed int.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(am, zero)) == -1) continue;
        if (!Modulate && _mm256_movemask_epi8(_mm256_cmpeq_epi32(am, alphaMask)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), s);
            continue;
        }
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        // Unpacking works within each 128-bit half, so the low part holds pixels 0, 1, 4, 5 and
        // the high part 2, 3, 6, 7. The pack at the end works by halves too and restores the
        // order.
        __m256i slo = _mm256_unpacklo_epi8(s, zero), shi = _mm256_unpackhi_epi8(s, zero);
        if (Modulate) {
            slo = Div255x16(_mm256_mullo_epi16(slo, kk));
            shi = Div255x16(_mm256_mullo_epi16(shi, kk));
        }
        __m256i dlo = _mm256_unpacklo_epi8(d, zero), dhi = _mm256_unpackhi_epi8(d, zero);
        __m256i alo = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(slo, 0xFF), 0xFF);
        __m256i ahi = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(shi, 0xFF), 0xFF);
        __m256i rlo =
            _mm256_add_epi16(_mm256_mullo_epi16(slo, alo), _mm256_mullo_epi16(dlo, _mm256_sub_epi16(ff, alo)));
        __m256i rhi =
            _mm256_add_epi16(_mm256_mullo_epi16(shi, ahi), _mm256_mullo_epi16(dhi, _mm256_sub_epi16(ff, ahi)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(Div255x16(rlo), Div255x16(rhi)));
    }
    // Up to seven pixels remain; the SSE2 version takes four of them at once if it can, and the
    // rest singly.
    AlphaBlendRowSse2<Modulate>(dst + i, src + i, n - i, k);
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");

// The two versions give the same pixels, so the choice affects speed alone. k is ignored when
// modulate is false.
void AlphaBlendRow(uint32_t* dst, const uint32_t* src, int n, bool modulate, uint32_t k) {
    if (kHaveAvx2) {
        if (modulate)
            AlphaBlendRowAvx2<true>(dst, src, n, k);
        else
            AlphaBlendRowAvx2<false>(dst, src, n, k);
    } else {
        if (modulate)
            AlphaBlendRowSse2<true>(dst, src, n, k);
        else
            AlphaBlendRowSse2<false>(dst, src, n, k);
    }
}

#else

void ModulateRow(const uint32_t* src, uint32_t* out, int n, uint32_t k) {
    for (int i = 0; i < n; ++i) out[i] = ModulateScalar(src[i], k);
}

void AlphaBlendRow(uint32_t* dst, const uint32_t* src, int n, bool modulate, uint32_t k) {
    // Opaque and transparent pixels take shortcuts that equal the full formula: at alpha 255 it
    // returns s, at alpha 0 it returns the destination. The test follows the modulation, so k's
    // alpha is included.
    for (int i = 0; i < n; ++i) {
        uint32_t s = modulate ? ModulateScalar(src[i], k) : src[i];
        if ((s >> 24) == 255)
            dst[i] = s;
        else if ((s >> 24) != 0)
            dst[i] = AlphaBlendScalar(s, dst[i]);
    }
}

#endif  // QIR_X86_SIMD

// ---- Triangle setup -------------------------------------------------------

constexpr double kMaxCoord = 2097152.0;  // 2^21 pixels: the edge products stay inside 64 bits

// A value that is linear over the screen: a0 at the setup's origin, dx and dy its change per pixel
// to the right and down.
struct Plane {
    double a0 = 0, dx = 0, dy = 0;
    bool operator==(const Plane&) const = default;
};

// What the three vertices determine for interpolation. DrawQuadFast compares two of these field by
// field, so parts that do not apply must keep their defaults, as q does without perspective and c
// with a constant colour.
struct Setup {
    // Position of the first vertex, the origin to which all the planes refer.
    double x0 = 0, y0 = 0;
    bool perspective = false;
    Plane u, v, q;  // q: rhw, when perspective
    Plane c[4];     // b, g, r, a (times rhw when perspective)
    bool constColor = false;
    uint32_t color = 0;
    bool linear = false;
    bool operator==(const Setup&) const = default;
};

// The row term first: with dx or dy zero (the fast path's quads) both paths
// then compute the same value, however they group the work.
inline double RowTerm(const Plane& p, const Setup& s, double y) { return p.a0 + p.dy * (y - s.y0); }
inline double Eval(const Plane& p, const Setup& s, double x, double y) { return RowTerm(p, s, y) + p.dx * (x - s.x0); }

Plane MakePlane(double a0, double a1, double a2, double ex1, double ey1, double ex2, double ey2, double det) {
    Plane p;
    p.a0 = a0;
    // Solves the two edge equations for the gradient. Values 0, 1, 0 with edges (10, 0) and (0,
    // 10) have det 100, giving dx = 10 / 100 = 0.1 and dy = 0. With det zero the plane stays flat
    // at a0, and no division takes place.
    if (det != 0) {
        p.dx = ((a1 - a0) * ey2 - (a2 - a0) * ey1) / det;
        p.dy = ((a2 - a0) * ex1 - (a1 - a0) * ex2) / det;
    }
    return p;
}

Setup MakeSetup(const Pipeline& p, const RVertex& a, const RVertex& b, const RVertex& c) {
    Setup s;
    s.x0 = a.x;
    s.y0 = a.y;
    double ex1 = (double)b.x - a.x, ey1 = (double)b.y - a.y, ex2 = (double)c.x - a.x, ey2 = (double)c.y - a.y;
    double det = ex1 * ey2 - ex2 * ey1;
    // Equal rhw values cancel out in the division, so plain linear interpolation gives the result
    // without a division per pixel.
    s.perspective = !(a.rhw == b.rhw && b.rhw == c.rhw);
    // Attributes times rhw are linear on the screen, while the attributes themselves are not.
    // ShadeSpan divides by the interpolated rhw to get them back.
    double wa = s.perspective ? a.rhw : 1.0, wb = s.perspective ? b.rhw : 1.0, wc = s.perspective ? c.rhw : 1.0;
    s.u = MakePlane(a.u * wa, b.u * wb, c.u * wc, ex1, ey1, ex2, ey2, det);
    s.v = MakePlane(a.v * wa, b.v * wb, c.v * wc, ex1, ey1, ex2, ey2, det);
    if (s.perspective) s.q = MakePlane(a.rhw, b.rhw, c.rhw, ex1, ey1, ex2, ey2, det);
    s.constColor = p.flat || (a.diffuse == b.diffuse && b.diffuse == c.diffuse);
    // Flat shading takes the first vertex's colour, so the order of the arguments matters.
    s.color = a.diffuse;
    if (!s.constColor) {
        for (int i = 0; i < 4; ++i)
            s.c[i] = MakePlane(Ch(a.diffuse, 8 * i) * wa, Ch(b.diffuse, 8 * i) * wb, Ch(c.diffuse, 8 * i) * wc, ex1,
                               ey1, ex2, ey2, det);
    }
    // Magnified or 1:1 uses the magnification filter, minified the other.
    if (p.texBits) {
        double w = p.texWidth, h = p.texHeight;
        double qx = s.perspective ? s.q.a0 : 1.0;
        // Texels stepped per pixel along x and along y. A 64-texel texture over 128 pixels gives
        // 64 / 128 = 0.5, hence magnification. With perspective, the first vertex's rhw scales the
        // estimate, and one filter serves the whole primitive.
        double rx = std::hypot(s.u.dx * w, s.v.dx * h) / qx, ry = std::hypot(s.u.dy * w, s.v.dy * h) / qx;
        DWORD f = std::max(rx, ry) > 1.0 ? p.minFilter : p.magFilter;
        s.linear = f == D3DTEXF_LINEAR || f == D3DTEXF_ANISOTROPIC;
    }
    return s;
}

inline uint32_t ColorAt(const Setup& s, double x, double y, double invq) {
    if (s.constColor) return s.color;
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        // invq undoes the multiplication by rhw, and adding 0.5 before the floor rounds to
        // nearest. The range test precedes the cast because converting a double outside the
        // integer's range is undefined.
        double v = std::floor(Eval(s.c[i], s, x, y) * invq + 0.5);
        uint32_t c = !(v > 0) ? 0 : (v >= 255 ? 255 : (uint32_t)v);  // NaN reads 0
        out |= c << (8 * i);
    }
    return out;
}

// Integer division truncates toward zero, so negative inexact quotients need one less: -7 / 2 is
// -3 and becomes -4. CeilDiv builds on this: 7 over 2 gives -(-4) = 4.
inline int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
    int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

struct FixedPoint {
    int64_t x, y;
};

inline bool Snap(const RVertex& v, FixedPoint& out) {
    // Rejects NaN as well, through the negated test, and leaves out untouched. Below the limit a
    // snapped coordinate is at most 2^29 in size, a difference 2^30 and a product 2^60.
    if (!(std::fabs(v.x) < kMaxCoord && std::fabs(v.y) < kMaxCoord)) return false;
    out.x = (int64_t)std::llround((double)v.x * 256.0);
    out.y = (int64_t)std::llround((double)v.y * 256.0);
    return true;
}

inline int64_t Orient(const FixedPoint& a, const FixedPoint& b, const FixedPoint& c) {
    // Twice the signed area in snapped units. With y growing downward, (0, 0), (256, 0), (0, 256)
    // runs clockwise and gives +65536.
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Positive area: clockwise on the screen, D3D9's front face.
inline bool Culled(DWORD cull, int64_t area) {
    return (cull == D3DCULL_CCW && area < 0) || (cull == D3DCULL_CW && area > 0);
}

// How a row of source texels becomes pixels, decided once per primitive.
struct RowPlan {
    bool texture = false;     // stage 0 reads the texture
    bool constColor = false;  // one diffuse colour for the whole primitive
    uint32_t color = 0;
    bool modulateForm = false;  // source = texel modulated by k, channel by channel
    // White leaves the texel unchanged, and WriteRow then uses the texels without modulating them.
    uint32_t k = 0xFFFFFFFF;
    uint32_t constant = 0;    // the source when it reads neither texture nor a varying colour
    bool plainAlpha = false;  // SRCALPHA, INVSRCALPHA, ADD
    bool plainCopy = false;   // no blending, or ONE, ZERO, ADD
};

RowPlan MakePlan(const Pipeline& p, const Setup& s) {
    RowPlan plan;
    plan.texture = UsesTexture(p);
    plan.constColor = s.constColor;
    plan.color = s.color;
    // k is a single value for the primitive, so this form needs one diffuse colour throughout.
    if (plan.texture && plan.constColor) {
        // Returns whether the operation amounts to texel times a constant, and sets that constant
        // for one channel. The arguments are compared whole, so a complement or alpha-replicate
        // flag fails the match and leaves the work to Combine. A disabled alpha operation fails it
        // too.
        auto form = [&](DWORD op, DWORD a1, DWORD a2, int shift, uint32_t& factor) {
            if (op == D3DTOP_SELECTARG1 && a1 == D3DTA_TEXTURE) return factor = 255, true;
            if (op == D3DTOP_SELECTARG2 && a2 == D3DTA_TEXTURE) return factor = 255, true;
            if (op != D3DTOP_MODULATE) return false;
            DWORD other;
            if (a1 == D3DTA_TEXTURE)
                other = a2;
            else if (a2 == D3DTA_TEXTURE)
                other = a1;
            else
                return false;
            if (other == D3DTA_DIFFUSE || other == D3DTA_CURRENT) return factor = Ch(s.color, shift), true;
            if (other == D3DTA_TFACTOR) return factor = Ch(p.textureFactor, shift), true;
            return false;
        };
        uint32_t kr = 0, kg = 0, kb = 0, ka = 0;
        // The chain stops at the first mismatch and can leave some factors at zero, so k has
        // meaning only when modulateForm is true.
        plan.modulateForm =
            form(p.colorOp, p.colorArg1, p.colorArg2, 16, kr) && form(p.colorOp, p.colorArg1, p.colorArg2, 8, kg) &&
            form(p.colorOp, p.colorArg1, p.colorArg2, 0, kb) && form(p.alphaOp, p.alphaArg1, p.alphaArg2, 24, ka);
        plan.k = Pack(ka, kr, kg, kb);
    }
    if (!plan.texture && plan.constColor) plan.constant = Combine(p, 0xFFFFFFFF, s.color);
    // The row kernels have no alpha test, so both shortcuts require it to be off.
    plan.plainAlpha = !p.alphaTest && p.blend && p.srcBlend == D3DBLEND_SRCALPHA &&
                      p.destBlend == D3DBLEND_INVSRCALPHA && p.blendOp == D3DBLENDOP_ADD;
    plan.plainCopy =
        !p.alphaTest &&
        (!p.blend || (p.srcBlend == D3DBLEND_ONE && p.destBlend == D3DBLEND_ZERO && p.blendOp == D3DBLENDOP_ADD));
    return plan;
}

// Writes n pixels from their texels (when the plan reads the texture) and
// their diffuse colours (when they vary); scratch holds n values.
void WriteRow(const Pipeline& p, const RowPlan& plan, uint32_t* dst, const uint32_t* texels, const uint32_t* colors,
              uint32_t* scratch, int n) {
    // The source is either built in scratch or, when texels need no change, read where it lies.
    const uint32_t* src = scratch;
    if (plan.modulateForm) {
        if (plan.k == 0xFFFFFFFF) {
            src = texels;
        } else if (plan.plainAlpha) {
            // Modulates and blends in one pass, so scratch is not needed.
            AlphaBlendRow(dst, texels, n, true, plan.k);
            return;
        } else {
            ModulateRow(texels, scratch, n, plan.k);
        }
    } else if (!plan.texture && plan.constColor) {
        std::fill(scratch, scratch + n, plan.constant);
    } else {
        // The general case, pixel by pixel. texels may be null when the plan reads no texture, and
        // colors when the diffuse colour is constant.
        for (int i = 0; i < n; ++i)
            scratch[i] = Combine(p, plan.texture ? texels[i] : 0xFFFFFFFF, plan.constColor ? plan.color : colors[i]);
    }
    if (plan.plainCopy) {
        std::memcpy(dst, src, (size_t)n * 4);
    } else if (plan.plainAlpha) {
        AlphaBlendRow(dst, src, n, false, 0);
    } else {
        for (int i = 0; i < n; ++i)
            if (AlphaPasses(p, src[i])) dst[i] = BlendPixel(p, src[i], dst[i]);
    }
}

struct RowBuffers {
    std::vector<uint32_t> texels, colors, scratch;
    std::vector<Tap> columns;
    void Reserve(int n) {
        // The three vectors grow together, so the size of one stands for all, and they do not
        // shrink here. Old contents remain, so a row must be filled before it is read.
        if (texels.size() < (size_t)n) texels.resize((size_t)n), colors.resize((size_t)n), scratch.resize((size_t)n);
    }
};

// One set per thread, so threads drawing at once do not overwrite each other's rows.
thread_local RowBuffers t_Rows;

void ShadeSpan(const Pipeline& p, const Setup& s, const RowPlan& plan, uint32_t* row, int py, int x0, int x1) {
    int n = x1 - x0;
    RowBuffers& b = t_Rows;
    b.Reserve(n);
    // The part that depends on y is worked out once per row. Adding dx times the distance
    // afterwards keeps the grouping that Eval uses, and so the same rounding.
    const double ru = RowTerm(s.u, s, py), rv = RowTerm(s.v, s, py), rq = RowTerm(s.q, s, py);
    for (int i = 0; i < n; ++i) {
        int px = x0 + i;
        double dx = px - s.x0;
        // Without perspective the q plane is all zero and must not be divided by.
        double invq = s.perspective ? 1.0 / (rq + s.q.dx * dx) : 1.0;
        if (plan.texture) {
            int32_t tu = ToFixed((ru + s.u.dx * dx) * invq * p.texWidth);
            int32_t tv = ToFixed((rv + s.v.dx * dx) * invq * p.texHeight);
            b.texels[(size_t)i] =
                s.linear ? SampleTaps(p, LinearTap(tu, p.texWidth, p.addressU), LinearTap(tv, p.texHeight, p.addressV))
                         : SampleTaps(p, PointTap(tu, p.texWidth, p.addressU), PointTap(tv, p.texHeight, p.addressV));
        }
        if (!s.constColor) b.colors[(size_t)i] = ColorAt(s, px, py, invq);
    }
    // The buffers start at the span's first pixel, so the target row is advanced by x0 to match.
    WriteRow(p, plan, row + x0, b.texels.data(), b.colors.data(), b.scratch.data(), n);
}

}  // namespace

void DrawTriangle(const Pipeline& p, PixelStore& target, const RVertex& a, const RVertex& b, const RVertex& c) {
    FixedPoint f[3];
    // One corner out of range or not a number drops the whole triangle.
    if (!Snap(a, f[0]) || !Snap(b, f[1]) || !Snap(c, f[2])) return;
    int64_t area = Orient(f[0], f[1], f[2]);
    if (area == 0 || Culled(p.cull, area)) return;
    // Makes the winding clockwise, so that inside is the positive side of all three edges. Just
    // the snapped copies change places; interpolation keeps the caller's vertex order.
    if (area < 0) std::swap(f[1], f[2]);
    Setup s = MakeSetup(p, a, b, c);
    RowPlan plan = MakePlan(p, s);

    int64_t minY = std::min({f[0].y, f[1].y, f[2].y}), maxY = std::max({f[0].y, f[1].y, f[2].y});
    // The first row at or below the top corner: minY = 300 is 1.17 pixels and gives row 2. y1 is
    // one past the last row; a row lying exactly on a flat bottom edge is still visited and is
    // rejected by the edge test.
    int y0 = (int)std::max<int64_t>(p.clipY0, CeilDiv(minY, 256));
    int y1 = (int)std::min<int64_t>(p.clipY1, FloorDiv(maxY, 256) + 1);
    for (int py = y0; py < y1; ++py) {
        // Both ends are inclusive while the edges narrow the span; lo > hi means that the row is
        // empty.
        int64_t lo = p.clipX0, hi = p.clipX1 - 1;
        int64_t Y = (int64_t)py * 256;
        for (int e = 0; e < 3 && lo <= hi; ++e) {
            const FixedPoint& P = f[e];
            const FixedPoint& Q = f[(e + 1) % 3];
            int64_t dx = Q.x - P.x, dy = Q.y - P.y;
            // In clockwise order a top edge runs right and a left edge runs up. Pixels exactly on
            // these belong to the triangle; on other edges the bias of 1 demands a strictly
            // positive value. Triangles sharing an edge thus neither draw a pixel twice nor leave
            // a gap.
            bool topLeft = (dy == 0 && dx > 0) || dy < 0;
            int64_t bias = topLeft ? 0 : 1;
            // E(px) = dx * (Y - P.y) - dy * (256 px - P.x) >= bias
            int64_t C = dx * (Y - P.y) + dy * P.x;
            // A horizontal edge does not depend on x, so it accepts or rejects the row as a whole.
            if (dy == 0) {
                if (C < bias) hi = lo - 1;
            } else if (dy < 0) {
                // Edges running up bound the span on the left. For one at x = 1024 with dy =
                // -1024, C is -1048576 and the quotient 1048576 / 262144 = 4, so pixel 4 on the
                // edge is in.
                lo = std::max(lo, CeilDiv(bias - C, -dy * 256));
            } else {
                // Edges running down bound it on the right. For one at x = 1024 with dy = 1024,
                // 1048575 / 262144 rounds down to 3, so pixel 4 on the edge is out.
                hi = std::min(hi, FloorDiv(C - bias, dy * 256));
            }
        }
        if (lo <= hi) ShadeSpan(p, s, plan, target.Row(py), py, (int)lo, (int)hi + 1);
    }
}

bool DrawQuadFast(const Pipeline& p, PixelStore& target, const RVertex* v) {
    // Rectangle: one pair of opposite sides horizontal, the other vertical.
    bool horizontalFirst = v[0].y == v[1].y && v[2].y == v[3].y && v[1].x == v[2].x && v[3].x == v[0].x;
    // Exact comparison: the corners must follow each other round the rectangle, with sides exactly
    // parallel to the axes.
    bool verticalFirst = v[0].x == v[1].x && v[2].x == v[3].x && v[1].y == v[2].y && v[3].y == v[0].y;
    if (!horizontalFirst && !verticalFirst) return false;
    FixedPoint f[4];
    for (int i = 0; i < 4; ++i)
        if (!Snap(v[i], f[i])) return false;
    int64_t area = Orient(f[0], f[1], f[2]);
    // The quad stands for triangles 0, 1, 2 and 0, 2, 3; neither may be empty.
    if (area == 0 || Orient(f[0], f[2], f[3]) == 0) return false;
    // Both triangles must interpolate as one plane, so that the pixels are the
    // ones the general path gives.
    Setup s = MakeSetup(p, v[0], v[1], v[2]);
    // Both setups have vertex 0 as origin, so they can be compared directly. The comparison is
    // exact, and a difference in the last bit of a gradient is enough to return false.
    if (!(s == MakeSetup(p, v[0], v[2], v[3]))) return false;
    // Besides perspective and varying colour, this turns away rotated or skewed texture
    // coordinates, which the column table cannot express.
    if (s.perspective || !s.constColor || s.u.dy != 0 || s.v.dx != 0) return false;
    // True means dealt with, even though nothing is drawn; the same holds for a rectangle clipped
    // away below.
    if (Culled(p.cull, area)) return true;

    int64_t minX = std::min({f[0].x, f[1].x, f[2].x, f[3].x}), maxX = std::max({f[0].x, f[1].x, f[2].x, f[3].x});
    int64_t minY = std::min({f[0].y, f[1].y, f[2].y, f[3].y}), maxY = std::max({f[0].y, f[1].y, f[2].y, f[3].y});
    // Rounding up at both ends gives the triangle edge rule: left and top included, right and
    // bottom excluded. From 2.0 to 5.0 covers pixels 2, 3, 4, and from 2.5 to 5.5 covers 3, 4, 5.
    int x0 = (int)std::max<int64_t>(p.clipX0, CeilDiv(minX, 256));
    int x1 = (int)std::min<int64_t>(p.clipX1, CeilDiv(maxX, 256));
    int y0 = (int)std::max<int64_t>(p.clipY0, CeilDiv(minY, 256));
    int y1 = (int)std::min<int64_t>(p.clipY1, CeilDiv(maxY, 256));
    if (x0 >= x1 || y0 >= y1) return true;
    int n = x1 - x0;
    RowPlan plan = MakePlan(p, s);
    RowBuffers& b = t_Rows;
    b.Reserve(n);

    // u depends on x only and v on y only: one column table, one tap per row.
    bool contiguous = false;
    if (plan.texture) {
        b.columns.resize((size_t)n);
        // Stays true while the columns are consecutive whole texels, as in an unscaled copy. A
        // blend weight, a border index or a jump such as 7 to 0 on wrapping ends it.
        contiguous = true;
        for (int i = 0; i < n; ++i) {
            int32_t tu = ToFixed(Eval(s.u, s, x0 + i, y0) * p.texWidth);
            Tap& c = b.columns[(size_t)i];
            c = s.linear ? LinearTap(tu, p.texWidth, p.addressU) : PointTap(tu, p.texWidth, p.addressU);
            if (c.f != 0 || c.i0 < 0 || (i > 0 && c.i0 != b.columns[(size_t)i - 1].i0 + 1)) contiguous = false;
        }
    }
    for (int py = y0; py < y1; ++py) {
        const uint32_t* texels = nullptr;
        if (plan.texture) {
            int32_t tv = ToFixed(Eval(s.v, s, x0, py) * p.texHeight);
            Tap row = s.linear ? LinearTap(tv, p.texHeight, p.addressV) : PointTap(tv, p.texHeight, p.addressV);
            // The row can then be read straight from the texture. An opaque texture is excluded
            // because its alpha must be set to 255 on reading, which Texel does.
            if (contiguous && row.f == 0 && row.i0 >= 0 && !p.texOpaque) {
                texels = reinterpret_cast<const uint32_t*>(p.texBits + (size_t)row.i0 * (size_t)p.texPitch) +
                         b.columns[0].i0;
            } else {
                for (int i = 0; i < n; ++i) b.texels[(size_t)i] = SampleTaps(p, b.columns[(size_t)i], row);
                texels = b.texels.data();
            }
        }
        // No colours are passed, since a varying diffuse colour was turned away above.
        WriteRow(p, plan, target.Row(py) + x0, texels, nullptr, b.scratch.data(), n);
    }
    return true;
}

void FillRect(PixelStore& target, int x0, int y0, int x1, int y1, uint32_t color) {
    // wchar_t is 32 bits here: the C library's vectorised fill of 32-bit words.
    static_assert(sizeof(wchar_t) == sizeof(uint32_t));
    // The shortcut relies on an untouched target already reading as zero.
    if (color == 0 && target.untouched) return;
    // The right and bottom bounds are exclusive. Nothing is clipped here, so the rectangle must
    // lie inside the target, with x0 not above x1.
    for (int y = y0; y < y1; ++y) std::wmemset(reinterpret_cast<wchar_t*>(target.Row(y) + x0), (wchar_t)color, x1 - x0);
}

}  // namespace qirplat::d3d
