// GDI text on this system: the font mapper, GDI's metrics and glyph bitmaps.
#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

namespace {

constexpr UINT kHiraganaA = 0x82A0;  // あ
constexpr UINT kKanji = 0x8ABF;      // 漢
const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// A memory DC with a font made from a LOGFONTA selected into it.
class FontDc {
public:
    explicit FontDc(LONG height, LONG weight = FW_BOLD, const char* face = "") {
        LOGFONTA lf{};
        lf.lfHeight = height;
        lf.lfWeight = weight;
        lf.lfCharSet = SHIFTJIS_CHARSET;
        lf.lfQuality = PROOF_QUALITY;
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
        dc = CreateCompatibleDC(nullptr);
        font = CreateFontIndirectA(&lf);
        previous = SelectObject(dc, font);
    }
    ~FontDc() {
        SelectObject(dc, previous);
        DeleteObject(font);
        DeleteDC(dc);
    }
    TEXTMETRICA Metrics() const {
        TEXTMETRICA tm{};
        EXPECT_TRUE(GetTextMetricsA(dc, &tm));
        return tm;
    }
    // The glyph's 65-level bitmap as GDI returns it, rows padded to 4 bytes.
    std::vector<BYTE> Gray(UINT code, GLYPHMETRICS* gm) const {
        std::vector<BYTE> buffer(16384, 0xCD);
        DWORD n = GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, gm, (DWORD)buffer.size(), buffer.data(), &kIdentity);
        EXPECT_NE(n, GDI_ERROR) << std::hex << code;
        buffer.resize(n == GDI_ERROR ? 0 : n);
        return buffer;
    }

    HDC dc;
    HFONT font;
    HGDIOBJ previous;
};

long Ink(const std::vector<BYTE>& bitmap) { return std::accumulate(bitmap.begin(), bitmap.end(), 0L); }

TEST(GdiFont, HeightsKeepGdiMeaning) {
    // > 0: cell height (ascent + descent); < 0: character height, the cell
    // less its internal leading; 0: the default font.
    for (LONG height : {16, -16, 24, -24, 9, 0}) {
        FontDc f(height);
        ASSERT_NE(f.font, nullptr);
        TEXTMETRICA tm = f.Metrics();
        SCOPED_TRACE(height);
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
        EXPECT_GE(tm.tmInternalLeading, 0);
        if (height > 0) {
            EXPECT_EQ(tm.tmHeight, height);
        } else if (height < 0) {
            EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -height);
        } else {
            EXPECT_GT(tm.tmHeight, 8);
        }
        EXPECT_EQ(tm.tmCharSet, SHIFTJIS_CHARSET);
    }
}

TEST(GdiFont, DefaultFaceMatchesReferenceMetrics) {
    // The text image's default font: 16, bold, Shift-JIS, no face name.
    FontDc f(16);
    TEXTMETRICA tm = f.Metrics();
    EXPECT_EQ(tm.tmHeight, 16);
    EXPECT_NEAR(tm.tmAscent, 13, 1);
    EXPECT_NEAR(tm.tmDescent, 3, 1);
    EXPECT_NEAR(tm.tmInternalLeading, 1, 1);
    EXPECT_EQ(tm.tmWeight, FW_BOLD);

    GLYPHMETRICS gm{};
    std::vector<BYTE> a = f.Gray(kHiraganaA, &gm);
    EXPECT_NEAR((int)gm.gmBlackBoxX, 13, 1);
    EXPECT_NEAR((int)gm.gmBlackBoxY, 14, 1);
    EXPECT_NEAR(gm.gmptGlyphOrigin.x, 1, 1);
    EXPECT_NEAR(gm.gmptGlyphOrigin.y, 13, 1);
    EXPECT_NEAR(gm.gmCellIncX, 17, 1);
    EXPECT_EQ(gm.gmCellIncY, 0);
    EXPECT_EQ(a.size(), ((gm.gmBlackBoxX + 3) & ~3u) * gm.gmBlackBoxY);
    EXPECT_EQ(*std::max_element(a.begin(), a.end()), 64);
}

TEST(GdiGlyph, CoverageInRowsPaddedToFour) {
    FontDc f(-24, FW_NORMAL);
    for (UINT code : {kHiraganaA, kKanji, (UINT)'A', (UINT)'i', 0x8D73u /* 行 */}) {
        SCOPED_TRACE(code);
        GLYPHMETRICS gm{};
        std::vector<BYTE> bitmap = f.Gray(code, &gm);
        const UINT w = gm.gmBlackBoxX, h = gm.gmBlackBoxY, pitch = (w + 3) & ~3u;
        ASSERT_EQ(bitmap.size(), pitch * h);
        EXPECT_LE(*std::max_element(bitmap.begin(), bitmap.end()), 64);
        // Padding stays blank, and the black box is tight: its first and
        // last rows and columns carry ink. Unpadded rows would break both.
        bool top = false, bottom = false, left = false, right = false;
        for (UINT y = 0; y < h; ++y) {
            for (UINT x = 0; x < pitch; ++x) {
                BYTE c = bitmap[y * pitch + x];
                if (x >= w) {
                    EXPECT_EQ(c, 0) << x << "," << y;
                    continue;
                }
                if (!c) continue;
                top |= y == 0, bottom |= y == h - 1, left |= x == 0, right |= x == w - 1;
            }
        }
        EXPECT_TRUE(top && bottom && left && right);
        // The box lies in the line: origin y counts up from the baseline.
        TEXTMETRICA tm = f.Metrics();
        EXPECT_LE(gm.gmptGlyphOrigin.y, tm.tmAscent);
        EXPECT_GE((LONG)gm.gmptGlyphOrigin.y - (LONG)h, -tm.tmDescent);
    }
}

TEST(GdiGlyph, OtherGrayLevelsAndMonochrome) {
    FontDc f(-24, FW_NORMAL);
    GLYPHMETRICS gm8{};
    std::vector<BYTE> gray8 = f.Gray(kKanji, &gm8);
    struct Case {
        UINT format;
        BYTE maxLevel;
    };
    for (Case c : {Case{GGO_GRAY4_BITMAP, 16}, Case{GGO_GRAY2_BITMAP, 4}, Case{GGO_BITMAP, 0xFF}}) {
        SCOPED_TRACE(c.format);
        GLYPHMETRICS gm{};
        std::vector<BYTE> buffer(16384);
        DWORD n = GetGlyphOutlineA(f.dc, kKanji, c.format, &gm, (DWORD)buffer.size(), buffer.data(), &kIdentity);
        ASSERT_NE(n, GDI_ERROR);
        EXPECT_EQ(gm.gmBlackBoxX, gm8.gmBlackBoxX);
        UINT pitch = c.format == GGO_BITMAP ? (gm.gmBlackBoxX + 31) / 32 * 4 : (gm.gmBlackBoxX + 3) & ~3u;
        EXPECT_EQ(n, pitch * gm.gmBlackBoxY);
        if (c.format != GGO_BITMAP) {
            EXPECT_EQ(*std::max_element(buffer.begin(), buffer.begin() + n), c.maxLevel);
        }
    }
}

TEST(GdiGlyph, SizeQueryAndTooSmallBuffer) {
    FontDc f(16);
    GLYPHMETRICS full{};
    std::vector<BYTE> a = f.Gray(kHiraganaA, &full);
    ASSERT_FALSE(a.empty());
    const DWORD needed = (DWORD)a.size();
    std::vector<BYTE> buffer(needed + 16);
    struct Case {
        DWORD size;
        void* buffer;
        DWORD expected;
    };
    for (Case c : {Case{0, nullptr, needed}, Case{0, buffer.data(), needed}, Case{needed, nullptr, needed},
                   Case{needed - 1, buffer.data(), GDI_ERROR}, Case{needed, buffer.data(), needed}}) {
        GLYPHMETRICS gm{};
        EXPECT_EQ(GetGlyphOutlineA(f.dc, kHiraganaA, GGO_GRAY8_BITMAP, &gm, c.size, c.buffer, &kIdentity), c.expected)
            << c.size;
        if (c.expected != GDI_ERROR) {
            EXPECT_EQ(gm.gmBlackBoxX, full.gmBlackBoxX);
            EXPECT_EQ(gm.gmCellIncX, full.gmCellIncX);
        }
    }
    // GGO_METRICS gives the same metrics without a bitmap.
    GLYPHMETRICS gm{};
    EXPECT_NE(GetGlyphOutlineA(f.dc, kHiraganaA, GGO_METRICS, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    EXPECT_EQ(std::memcmp(&gm, &full, sizeof gm), 0);
    // GDI requires the metrics record and the matrix.
    EXPECT_EQ(GetGlyphOutlineA(f.dc, kHiraganaA, GGO_GRAY8_BITMAP, nullptr, 0, nullptr, &kIdentity), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(f.dc, kHiraganaA, GGO_GRAY8_BITMAP, &gm, 0, nullptr, nullptr), GDI_ERROR);
}

TEST(GdiGlyph, BlankMissingAndDefaultGlyphs) {
    FontDc f(16);
    // Spaces: no bitmap, a one-pixel box, an advance.
    for (UINT code : {0x20u, 0x8140u}) {
        GLYPHMETRICS gm{};
        BYTE buffer[64];
        EXPECT_EQ(GetGlyphOutlineA(f.dc, code, GGO_GRAY8_BITMAP, &gm, sizeof buffer, buffer, &kIdentity), 0u);
        EXPECT_EQ(gm.gmBlackBoxX, 1u);
        EXPECT_EQ(gm.gmBlackBoxY, 1u);
        EXPECT_GT(gm.gmCellIncX, 0);
    }
    // No glyph in the font (a control code), no character in the code page
    // (0x85A0), or no such glyph index: the request fails.
    for (UINT code : {0x01u, 0x85A0u, 0x10000u}) {
        GLYPHMETRICS gm{};
        EXPECT_EQ(GetGlyphOutlineA(f.dc, code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &kIdentity), GDI_ERROR) << code;
    }
    GLYPHMETRICS gm{};
    EXPECT_EQ(GetGlyphOutlineA(f.dc, 0x7FFFFFFF, GGO_GRAY8_BITMAP | GGO_GLYPH_INDEX, &gm, 0, nullptr, &kIdentity),
              GDI_ERROR);
    // The font's missing-glyph shape is glyph index 0.
    BYTE buffer[16384];
    DWORD n = GetGlyphOutlineA(f.dc, 0, GGO_GRAY8_BITMAP | GGO_GLYPH_INDEX, &gm, sizeof buffer, buffer, &kIdentity);
    ASSERT_NE(n, GDI_ERROR);
    EXPECT_GT(n, 0u);
    EXPECT_GT(gm.gmCellIncX, 0);
}

TEST(GdiFont, FaceNamesAndFallback) {
    // Face names are Shift-JIS; a name no font bears still gives a Japanese font.
    FontDc gothic(-24, FW_NORMAL, "");
    FontDc mincho(-24, FW_NORMAL, "IPA明朝");
    FontDc unknown(-24, FW_NORMAL, "存在しない書体");
    FontDc latin(-24, FW_NORMAL, "DejaVu Sans");  // cannot show Japanese
    GLYPHMETRICS gm{};
    std::vector<BYTE> g = gothic.Gray(kKanji, &gm);
    EXPECT_NE(mincho.Gray(kKanji, &gm), g);
    EXPECT_EQ(unknown.Gray(kKanji, &gm), g);
    EXPECT_EQ(latin.Gray(kKanji, &gm), g);
    EXPECT_EQ(unknown.Metrics().tmCharSet, SHIFTJIS_CHARSET);
}

TEST(GdiFont, BoldIsBolder) {
    FontDc regular(-24, FW_NORMAL), bold(-24, FW_BOLD);
    for (UINT code : {kHiraganaA, kKanji, (UINT)'A'}) {
        GLYPHMETRICS gr{}, gb{};
        long inkRegular = Ink(regular.Gray(code, &gr)), inkBold = Ink(bold.Gray(code, &gb));
        EXPECT_GT(inkBold, inkRegular * 11 / 10) << code;
        EXPECT_GT(gb.gmCellIncX, gr.gmCellIncX);
    }
    EXPECT_GT(bold.Metrics().tmAveCharWidth, regular.Metrics().tmAveCharWidth);
}

TEST(GdiGlyph, MatrixScalesTheGlyph) {
    FontDc f(-16, FW_NORMAL);
    const MAT2 doubled{{0, 2}, {0, 0}, {0, 0}, {0, 2}};
    GLYPHMETRICS one{}, two{};
    ASSERT_NE(GetGlyphOutlineA(f.dc, kKanji, GGO_METRICS, &one, 0, nullptr, &kIdentity), GDI_ERROR);
    ASSERT_NE(GetGlyphOutlineA(f.dc, kKanji, GGO_METRICS, &two, 0, nullptr, &doubled), GDI_ERROR);
    EXPECT_NEAR((int)two.gmBlackBoxX, 2 * (int)one.gmBlackBoxX, 2);
    EXPECT_NEAR((int)two.gmBlackBoxY, 2 * (int)one.gmBlackBoxY, 2);
    EXPECT_EQ(two.gmCellIncX, 2 * one.gmCellIncX);
}

TEST(GdiObjects, SelectionAndDeletion) {
    LOGFONTA lf{};
    lf.lfHeight = 16;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    TEXTMETRICA tm{};
    EXPECT_TRUE(GetTextMetricsA(dc, &tm));  // a new DC has a font
    HFONT a = CreateFontIndirectA(&lf);
    lf.lfHeight = 30;
    HFONT b = CreateFontIndirectA(&lf);
    HGDIOBJ stock = SelectObject(dc, a);
    ASSERT_NE(stock, nullptr);
    EXPECT_TRUE(DeleteObject(stock));  // stock objects ignore deletion
    // A font deleted while selected stays usable until it is deselected.
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 16);
    EXPECT_EQ(SelectObject(dc, b), (HGDIOBJ)a);
    EXPECT_EQ(SelectObject(dc, a), nullptr);  // now gone
    EXPECT_FALSE(DeleteObject(a));
    EXPECT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 30);
    EXPECT_EQ(SelectObject(dc, stock), (HGDIOBJ)b);
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_TRUE(DeleteDC(dc));
    // Stale and foreign handles are refused.
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_FALSE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(SelectObject(dc, stock), nullptr);
    EXPECT_FALSE(DeleteObject((HGDIOBJ)dc));
    EXPECT_EQ(CreateCompatibleDC(dc), nullptr);
    EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);
}

TEST(GdiObjects, FontsMadeAndUsedOnSeveralThreads) {
    // Threads draw with one shared font and with fonts of their own, which
    // they make and delete meanwhile; every bitmap comes out as drawn alone.
    const UINT codes[] = {kHiraganaA, kKanji, 0x82A2, 0x82A4, 0x8D73, (UINT)'Q'};
    FontDc shared(-20, FW_BOLD);
    std::vector<std::vector<BYTE>> expected;
    for (UINT code : codes) {
        GLYPHMETRICS gm{};
        expected.push_back(shared.Gray(code, &gm));
    }
    auto mismatches = [&](HDC dc) {
        int bad = 0;
        for (size_t i = 0; i < std::size(codes); ++i) {
            std::vector<BYTE> buffer(16384);
            GLYPHMETRICS gm{};
            DWORD n =
                GetGlyphOutlineA(dc, codes[i], GGO_GRAY8_BITMAP, &gm, (DWORD)buffer.size(), buffer.data(), &kIdentity);
            buffer.resize(n == GDI_ERROR ? 0 : n);
            bad += buffer != expected[i];
        }
        return bad;
    };
    std::vector<int> bad(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            HDC dc = CreateCompatibleDC(nullptr);
            HGDIOBJ stock = SelectObject(dc, shared.font);
            for (int round = 0; round < 10; ++round) {
                FontDc own(-20, FW_BOLD);
                bad[t] += mismatches(own.dc) + mismatches(dc);
            }
            SelectObject(dc, stock);
            DeleteDC(dc);
        });
    }
    for (auto& th : threads) th.join();
    for (int b : bad) EXPECT_EQ(b, 0);
}

}  // namespace
