#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "file/my_file.h"
#include "tests/graphics/text_fixture.h"
#include "tests/support/temp_dir.h"

namespace qirtest {
namespace {

const char kA[] = "あ";

std::string Repeat(const char* s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(TextImageBlend, BlendPixel) {
    struct Case {
        uint8_t d[4], s[4], want[4];
    } cases[] = {
        // Over transparent black the weight passes 256: red 0x40 comes out 0x7F.
        {{0, 0, 0, 0}, {0, 0, 0x40, 0xFF}, {0, 0, 0x7F, 0xFE}},
        // Over opaque white a half black stamp: the shift rounds toward minus infinity.
        {{255, 255, 255, 255}, {0, 0, 0, 128}, {127, 127, 127, 255}},
        // The weight is taken before the alpha changes; channels stay within 0 to 255.
        {{200, 10, 250, 10}, {255, 0, 255, 200}, {255, 0, 255, 201}},
    };
    for (const Case& c : cases) {
        uint8_t d[4];
        std::memcpy(d, c.d, 4);
        CTextImage::BlendPixel(d, c.s);
        EXPECT_EQ(0, std::memcmp(d, c.want, 4))
            << (int)d[0] << " " << (int)d[1] << " " << (int)d[2] << " " << (int)d[3];
    }
}

TEST_F(TextTest, FillsThe200x100ImageAndDropsTheRest) {
    CTextImage* t = Make(200, 100);
    const int lh = LineHeight(t), adv = Advance(t, kA);
    EXPECT_EQ(lh, t->m_TextMetric.tmHeight + 1);
    EXPECT_EQ(t->m_PenX, 1);
    EXPECT_EQ(t->m_PenY, 1);
    int perLine = 0, lines = 0;
    while (1 + (perLine + 1) * adv < 200) ++perLine;
    while (1 + (lines + 1) * lh < 100) ++lines;

    t->m_Speed = 1000000;
    t->SetText(Repeat(kA, 200).c_str());
    EXPECT_EQ(RenderAll(t), perLine * lines);
    EXPECT_TRUE(t->m_Text.empty());
    EXPECT_EQ(t->m_Index, 0);
    qirplat::Pixels s = Surface(t);
    EXPECT_TRUE(Ink(s, 1, 1, 1 + adv, 1 + lh));
    EXPECT_FALSE(Ink(s, 0, 0, 200, 1));                 // above the first line's top
    EXPECT_FALSE(Ink(s, 0, 1 + lines * lh, 200, 100));  // nothing below the last line
    EXPECT_TRUE(Ink(s, 0, 1 + (lines - 1) * lh, 200, 1 + lines * lh));

    // Revealing: busy until the reveal reaches the pen, a line per frame.
    int frames = 0;
    while (t->IsBusy() && frames < 100) {
        qirplat::AdvanceClock(16);
        t->Upload();
        ++frames;
    }
    EXPECT_FALSE(t->IsBusy());
    EXPECT_LE(frames, lines + 1);
    EXPECT_EQ(Page(t).argb, s.argb);
}

TEST_F(TextTest, LineFeeds) {
    CTextImage* t = Make(300, 200);
    const int lh = LineHeight(t), adv = Advance(t, kA);
    // A final line feed is not performed: the next text goes on on that line.
    t->SetText("あ\n");
    RenderAll(t);
    EXPECT_EQ(t->m_PenX, 1 + adv);
    EXPECT_EQ(t->m_PenY, 1);
    t->SetText("あ");
    RenderAll(t);
    EXPECT_EQ(t->m_PenX, 1 + 2 * adv);
    EXPECT_EQ(t->m_PenY, 1);

    // Two of them leave the pen at the left margin of the next line.
    t->Clear();
    t->SetText("あ\n\n");
    RenderAll(t);
    EXPECT_EQ(t->m_PenX, 1);
    EXPECT_EQ(t->m_PenY, 1 + lh);

    // Centring: each line on its own measured width; the line feed and the
    // character after it are drawn in one call.
    t->Clear();
    t->m_Align = 1;
    t->SetText("あ\nああ");
    EXPECT_EQ(t->m_PenX, (300 - adv) / 2);
    EXPECT_TRUE(Render(t));
    EXPECT_TRUE(Render(t));
    EXPECT_EQ(t->m_PenX, (300 - 2 * adv) / 2 + adv);
    EXPECT_EQ(t->m_PenY, 1 + lh);
}

TEST_F(TextTest, WrapsAGlyphThatEndsAtTheRightEdge) {
    CTextImage* probe = Make(100, 100);
    const int adv = Advance(probe, kA), lh = LineHeight(probe);
    struct Case {
        int width, align;
        const char* text;
        const char* more;  // set next, going on from the pen
        int chars;         // drawn in all
        int penX, penY;
    } cases[] = {
        {1 + 3 * adv, 0, "あああ", nullptr, 3, 1 + adv, 1 + lh},  // the third ends exactly at the edge: next line
        {2 + 3 * adv, 0, "あああ", nullptr, 3, 1 + 3 * adv, 1},   // one pixel more: it stays
        // Right-aligned: the line ends at the edge and stays, also with
        // spaces in it, and a line that wraps keeps its last glyph too.
        {1 + 3 * adv, 2, "あああ", nullptr, 3, 1 + 3 * adv, 1},
        {200, 2, "あ あ", nullptr, 3, 200, 1},
        {200, 2, "あ\x81\x40あ", nullptr, 3, 200, 1},
        {200, 2, "ああ", "ああ", 4, 200, 1 + lh},
    };
    for (const Case& c : cases) {
        CTextImage* t = Make(c.width, 100);
        t->m_Align = c.align;
        t->SetText(c.text);
        int drawn = RenderAll(t);
        if (c.more) {
            t->SetText(c.more);
            drawn += RenderAll(t);
        }
        EXPECT_EQ(drawn, c.chars) << c.text;
        EXPECT_EQ(t->m_PenX, c.penX) << c.width << " " << c.align << " " << c.text;
        EXPECT_EQ(t->m_PenY, c.penY) << c.width << " " << c.align << " " << c.text;
        // The last glyph shows just left of the pen.
        EXPECT_TRUE(Ink(Surface(t), c.penX - adv, c.penY, c.penX, c.penY + lh)) << c.text;
    }
}

TEST_F(TextTest, SpeedZeroWaitsForFlush) {
    CTextImage* t = Make(200, 100);
    t->SetText("ああ");
    RenderAll(t);
    qirplat::AdvanceClock(16);
    t->Upload();
    EXPECT_EQ(Page(t).argb, Surface(t).argb);  // visible with the next frame
    EXPECT_TRUE(t->IsBusy());
    qirplat::AdvanceClock(1000);
    t->Upload();
    EXPECT_TRUE(t->IsBusy());
    EXPECT_FALSE(t->Flush());  // the first click completes
    EXPECT_FALSE(t->IsBusy());
    EXPECT_TRUE(t->Flush());  // the second finds it idle
}

TEST_F(TextTest, FlushDrawsTheRestAtOnce) {
    CTextImage* t = Make(200, 100);
    t->m_Speed = 10;
    t->SetText("あいう");
    EXPECT_TRUE(Render(t));
    EXPECT_FALSE(t->Flush());
    EXPECT_TRUE(t->m_Text.empty());
    EXPECT_EQ(t->m_RevealX, t->m_PenX);
    EXPECT_EQ(t->m_PenX, 1 + 3 * Advance(t, kA));
    EXPECT_EQ(Page(t).argb, Surface(t).argb);
}

TEST_F(TextTest, RevealsAtItsSpeed) {
    CTextImage* t = Make(200, 100);
    const int lh = LineHeight(t), adv = Advance(t, kA);
    t->m_Speed = 100;
    t->SetText("ああ\nあ");
    RenderAll(t);
    // 16 ms at 100 pixels a second is 1.6 pixels: 1, the rest is dropped.
    for (int frame = 1; frame <= 10; ++frame) {
        qirplat::AdvanceClock(16);
        t->Upload();
        EXPECT_EQ(t->m_RevealX, 1 + frame);
    }
    qirplat::Pixels page = Page(t), surface = Surface(t);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(page.At(x, y), x >= 1 && x < 11 && y >= 1 && y < 1 + lh ? surface.At(x, y) : 0u) << x << "," << y;

    // A step past the right edge copies to the edge; the next line starts
    // at the left margin with the next frame.
    t->m_Speed = 1000000;
    qirplat::AdvanceClock(16);
    t->Upload();
    EXPECT_EQ(t->m_RevealX, 1);
    EXPECT_EQ(t->m_RevealY, 1 + lh);
    EXPECT_TRUE(t->IsBusy());
    EXPECT_EQ(Page(t).At(199, 1), surface.At(199, 1));
    qirplat::AdvanceClock(16);
    t->Upload();
    EXPECT_FALSE(t->IsBusy());
    EXPECT_EQ(t->m_RevealX, 1 + adv);
    EXPECT_EQ(Page(t).argb, surface.argb);
}

// The worker draws ahead of the reveal; when the reveal has caught up with
// the pen, a glyph's outline reaching back left of its pen lands in pixels an
// earlier strip already copied. They reach the page all the same.
TEST_F(TextTest, OutlinesReachingBackStillReachThePage) {
    CTextImage* t = Make(300, 60);
    t->m_EdgeMode = 3;  // outline and shadow: ink two pixels round each glyph
    t->m_Speed = 60;
    t->SetText("ああああ");
    for (int frame = 0; frame < 60; ++frame) {
        Render(t);  // one glyph a frame, as slow as the reveal
        qirplat::AdvanceClock(16);
        t->Upload();
    }
    while (t->IsBusy()) {
        qirplat::AdvanceClock(16);
        t->Upload();
    }
    EXPECT_EQ(Page(t).argb, Surface(t).argb);
}

// A step past the edge on the pen's own line ends at the pen: the reveal
// does not run on below the text for good.
TEST_F(TextTest, FastRevealStopsAtThePensLine) {
    CTextImage* t = Make(200, 100);
    t->m_Speed = 100000;
    t->SetText("ああ");
    RenderAll(t);
    t->m_RevealX = 190;
    qirplat::AdvanceClock(16);
    t->Upload();
    qirplat::AdvanceClock(16);
    t->Upload();
    EXPECT_FALSE(t->IsBusy());
    EXPECT_EQ(t->m_RevealY, 1);
}

// A reveal faster than the worker waits for it on the pen's line: every
// glyph reaches the page, as a click would have shown them.
TEST_F(TextTest, AFastRevealLosesNoGlyphOfASlowWorker) {
    CTextImage* t = Make(600, 60);
    t->m_Speed = 20000;
    t->SetText("あいうえおかきくけこさしすせそ");
    while (Render(t)) {  // one glyph a frame
        qirplat::AdvanceClock(16);
        t->Upload();
    }
    while (t->IsBusy()) {
        qirplat::AdvanceClock(16);
        t->Upload();
    }
    EXPECT_EQ(Page(t).argb, Surface(t).argb);
}

TEST_F(TextTest, IsBusyWithOneByteLeft) {
    CTextImage* t = Make(200, 100);
    t->SetText("a");
    EXPECT_FALSE(t->IsBusy());  // one byte not yet drawn counts as idle
    EXPECT_TRUE(Render(t));
    EXPECT_TRUE(t->IsBusy());  // drawn, not yet revealed
    t->SetText("ab");
    EXPECT_TRUE(t->IsBusy());
}

TEST_F(TextTest, SetTextGoesOnAtTheByteIndex) {
    CTextImage* t = Make(200, 100);
    t->SetText("あいう");
    EXPECT_TRUE(Render(t));
    t->SetText("かきく");
    EXPECT_TRUE(Render(t));
    EXPECT_EQ(t->m_Index, 4);

    CTextImage* ki = Make(200, 100);
    ki->SetText("き");
    Render(ki);
    // The second cell shows き, drawn where the pen stood.
    const int adv = Advance(t, kA), lh = LineHeight(t);
    qirplat::Pixels a = Surface(t), b = Surface(ki);
    for (int y = 0; y < lh + 1; ++y)
        for (int x = 0; x < adv; ++x) ASSERT_EQ(a.At(1 + adv + x, y), b.At(1 + x, y)) << x << "," << y;
}

TEST_F(TextTest, MissingGlyphsDoNotStallTheText) {
    CTextImage* t = Make(400, 100);
    GLYPHMETRICS notdef{};
    const bool hasShape = GetGlyphOutlineA(t->m_hDC, 0, GGO_GRAY8_BITMAP | GGO_GLYPH_INDEX, &notdef, 0, nullptr,
                                           &g_IdentityMat2) != GDI_ERROR;
    const int step = (hasShape ? notdef.gmCellIncX : LineHeight(t) / 2) + 1;
    // 0x8540 maps to no character; U+E000 of the user area has no glyph.
    for (const char* code : {"\x85\x40", "\xF0\x40"}) {
        t->Clear();
        t->SetText((std::string(code) + "あ").c_str());
        EXPECT_TRUE(Render(t));
        EXPECT_EQ(t->m_PenX, 1 + step);
        EXPECT_TRUE(Render(t));
        EXPECT_EQ(t->m_PenX, 1 + step + Advance(t, kA));
        EXPECT_EQ(t->MeasureLine(), 0);
    }
    // A glyph too large for the glyph buffer: the missing-glyph shape, here too
    // large as well, so only its advance.
    CTextImage* big = Make(1000, 400);
    big->m_LogFont.lfHeight = 300;
    big->UpdateFont();
    GLYPHMETRICS bigNotdef{};
    ASSERT_NE(
        GetGlyphOutlineA(big->m_hDC, 0, GGO_GRAY8_BITMAP | GGO_GLYPH_INDEX, &bigNotdef, 0, nullptr, &g_IdentityMat2),
        GDI_ERROR);
    big->SetText("あ");
    EXPECT_TRUE(Render(big));
    EXPECT_EQ(big->m_PenX, 1 + bigNotdef.gmCellIncX + 1);
    EXPECT_FALSE(Ink(Surface(big), 0, 0, 1000, 400));

    // The measure gives a missing glyph the same advance.
    t->Clear();
    t->SetText("\x85\x40あ");
    EXPECT_EQ(t->MeasureLine(), step + Advance(t, kA));
}

// The edge pass gives each pixel the blends a walk over the glyph, stamping
// every covered pixel at each offset in turn, gives it: on a surface of
// varied pixels, with a glyph cut by every side of the image.
TEST_F(TextTest, EdgePassBlendsAsStampsInTurn) {
    CTextImage* t = Make(40, 24);
    const int bh = 9;
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    // Rows with bytes past the glyph, and one wider than a run of 16.
    for (auto [bw, stride] : {std::pair{13, 16}, std::pair{17, 20}}) {
        for (int i = 0; i < stride * bh; ++i) g_GlyphBuffer[i] = (uint8_t)(i % 5 == 0 ? 0 : next() % 65);
        for (int mode = 1; mode <= 3; ++mode)
            for (D3DCOLOR color : {0xFF000000u, 0x80FF2040u, 0x00FFFFFFu})
                for (auto [x0, y0] : {std::pair{10, 8}, std::pair{-2, -1}, std::pair{30, 18}, std::pair{22, 3}}) {
                    std::vector<uint32_t> start(40 * 24), got;
                    for (uint32_t& p : start) p = next() * 2654435761u;
                    std::vector<uint32_t> want = start;
                    uint8_t stamp[4] = {(uint8_t)color, (uint8_t)(color >> 8), (uint8_t)(color >> 16), 0};
                    for (int row = 0; row < bh; ++row)
                        for (int col = 0; col < bw; ++col) {
                            const int c = g_GlyphBuffer[row * stride + col];
                            if (c == 0) continue;
                            stamp[3] = (uint8_t)((color >> 24) * c / 64);
                            for (int k = 0; k < g_EdgeCount[mode]; ++k) {
                                int x = x0 + col + g_EdgeDX[mode][k], y = y0 + row + g_EdgeDY[mode][k];
                                if (x >= 0 && y >= 0 && x < 40 && y < 24)
                                    CTextImage::BlendPixel(reinterpret_cast<uint8_t*>(&want[y * 40 + x]), stamp);
                            }
                        }
                    // Each width of run the processor has, from the same pixels.
                    for (int lanes : {16, 8, 1}) {
                        got = start;
                        t->EdgePass(reinterpret_cast<uint8_t*>(got.data()), 40 * 4, x0, y0, bw, bh, stride, color,
                                    g_EdgeCount[mode], g_EdgeDX[mode], g_EdgeDY[mode], lanes);
                        ASSERT_EQ(got, want) << "mode " << mode << " colour " << color << " at " << x0 << "," << y0
                                             << " lanes " << lanes << " width " << bw;
                    }
                }
    }
}

// Without offsets (none, or a count below zero) the pass stamps nothing.
TEST_F(TextTest, EdgePassWithoutOffsetsLeavesThePixels) {
    CTextImage* t = Make(20, 20);
    std::memset(g_GlyphBuffer, 64, 8 * 8);
    const std::vector<uint32_t> start(20 * 20, 0x80402010u);
    for (int count : {0, -1}) {
        std::vector<uint32_t> got = start;
        t->EdgePass(reinterpret_cast<uint8_t*>(got.data()), 20 * 4, 4, 4, 8, 8, 8, 0xFF000000u, count, g_EdgeDX[2],
                    g_EdgeDY[2]);
        EXPECT_EQ(got, start) << count;
    }
}

// The set of pixels with alpha: the glyph alone, dilated by the mode's stamps.
TEST_F(TextTest, EdgeStampsSurroundTheGlyph) {
    CTextImage* plain = Make(60, 40);
    plain->SetText("あ");
    Render(plain);
    qirplat::Pixels glyph = Surface(plain);
    for (int mode = 1; mode <= 3; ++mode) {
        CTextImage* t = Make(60, 40);
        t->m_EdgeMode = mode;
        t->m_EdgeColor = 0xFFFF0000;
        t->m_TextColor = 0xFF0000FF;
        t->SetText("あ");
        Render(t);
        qirplat::Pixels s = Surface(t);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                bool want = glyph.At(x, y) >> 24;
                for (int k = 0; k < g_EdgeCount[mode]; ++k) {
                    int gx = x - g_EdgeDX[mode][k], gy = y - g_EdgeDY[mode][k];
                    if (gx >= 0 && gy >= 0 && gx < 60 && gy < 40 && (glyph.At(gx, gy) >> 24)) want = true;
                }
                ASSERT_EQ((s.At(x, y) >> 24) != 0, want) << "mode " << mode << " at " << x << "," << y;
                // The glyph lies over its edge.
                if ((glyph.At(x, y) >> 24) == 0xFE) {
                    EXPECT_GE(s.At(x, y) & 0xFF, 0xFEu);
                    EXPECT_LE((s.At(x, y) >> 16) & 0xFF, 1u);
                }
            }
    }
    EXPECT_EQ(g_EdgeCount[1], 1);
    EXPECT_EQ(g_EdgeDX[1][0], 1);
    EXPECT_EQ(g_EdgeDY[1][0], 1);
    const int dx2[8] = {1, 1, 0, -1, -1, -1, 0, 1}, dy2[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(g_EdgeDX[2][k], dx2[k]);
        EXPECT_EQ(g_EdgeDY[2][k], dy2[k]);
    }
}

TEST_F(TextTest, SaveRecord) {
    TempDir dir;
    const std::string path = dir / "t.bin";
    CTextImage* t = Make(120, 60);
    t->SetFontName("IPAGothic");
    t->m_LogFont.lfHeight = -20;
    t->m_Speed = 70000;
    t->m_TextColor = 0x80112233;
    t->m_EdgeMode = 2;
    t->m_Align = 1;
    t->m_SpaceX = -2;
    t->UpdateFont();
    t->SetText("あい");
    RenderAll(t);
    const int penX = t->m_PenX;
    t->m_PenY = -3;
    CTextImage empty;  // never created: no surface
    std::vector<CVar*> table;
    {
        CMyFile f;
        ASSERT_TRUE(f.Open(path.c_str(), "wb+"));
        t->Save(&f, table);
        empty.Save(&f, table);
        f.WriteU32(0xC0FFEE);
        f.Close();
    }
    CTextImage back, back2;
    CMyFile f;
    ASSERT_TRUE(f.Open(path.c_str(), "rb"));
    back.Load(&f, table);
    back2.Load(&f, table);
    EXPECT_EQ(f.ReadU32(), 0xC0FFEEu);
    f.Close();

    EXPECT_STREQ(back.m_LogFont.lfFaceName, "IPAGothic");
    EXPECT_EQ(back.m_LogFont.lfHeight, -20);
    EXPECT_EQ(back.m_LogFont.lfWeight, FW_BOLD);
    EXPECT_EQ(back.m_Speed, 4464);
    EXPECT_EQ(back.m_TextColor, 0x80112233u);
    EXPECT_EQ(back.m_EdgeMode, 2);
    EXPECT_EQ(back.m_Align, 1);
    EXPECT_EQ(back.m_SpaceX, -2);
    EXPECT_EQ(back.m_PenX, penX);
    EXPECT_EQ(back.m_PenY, -3);
    EXPECT_FALSE(back.IsBusy());
    EXPECT_EQ(back.m_TextMetric.tmHeight, t->m_TextMetric.tmHeight);
    EXPECT_EQ(Surface(&back).argb, Surface(t).argb);
    EXPECT_EQ(Page(&back).argb, Surface(t).argb);
    // Text set next goes on at the saved pen.
    back.m_PenY = 1;
    back.m_RevealY = 1;
    back.SetText("う");
    EXPECT_TRUE(Render(&back));
    EXPECT_EQ(back.m_PenX, penX + Advance(&back, "う"));

    EXPECT_EQ(back2.m_Width, 1);
    EXPECT_EQ(back2.m_Height, 1);
    EXPECT_FALSE(back2.IsBusy());
}

TEST(TextImageFont, FaceNamesKeep31BytesAndWholeCharacters) {
    CTextImage t;
    t.SetFontName(std::string(40, 'a').c_str());
    EXPECT_EQ(std::string(t.m_LogFont.lfFaceName), std::string(31, 'a'));
    // The 31st byte would be the first half of a character: the character goes.
    t.SetFontName((std::string(30, 'a') + "ＭＳ").c_str());
    EXPECT_EQ(std::string(t.m_LogFont.lfFaceName), std::string(30, 'a'));
    t.SetFontName("ＭＳ ゴシック");
    EXPECT_EQ(std::string(t.m_LogFont.lfFaceName), "ＭＳ ゴシック");
    // 0x80 is a character of its own, not the first half of one.
    t.SetFontName((std::string(30, 'a') + '\x80' + 'b').c_str());
    EXPECT_EQ(std::string(t.m_LogFont.lfFaceName), std::string(30, 'a') + "\x80");
}

TEST_F(TextTest, WithoutASurfaceNothingIsDrawn) {
    CTextImage t;
    t.SetText("ああ");
    EXPECT_FALSE(Render(&t));
    EXPECT_TRUE(t.m_Text.empty());
    t.Upload();
    EXPECT_TRUE(t.Flush());
}

}  // namespace
}  // namespace qirtest
