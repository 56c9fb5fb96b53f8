/*
 * Checks how rectangles are packed into shared 1024 by 1024 texture pages. The tests place
 * rectangles with AllocTexture, give some back with Free, and compare a page's free and used lists
 * exactly, so the order of the pieces counts as well as their extent. Pages are reached through
 * the global g_TexturePages, while gtest builds a new fixture, and with it a new device, for each
 * test.
 */
#include "graphics/texture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "script/data.h"
#include "tests/support/test_device.h"

namespace {

using Rects = std::vector<std::array<int, 4>>;

// RECT has no equality operator, so the lists are turned into arrays that compare by value.
Rects Of(const std::vector<RECT>& list) {
    Rects out;
    for (const RECT& r : list) out.push_back({(int)r.left, (int)r.top, (int)r.right, (int)r.bottom});
    return out;
}

class TexturePages : public ::testing::Test {
protected:
    struct Placed {
        CManageTexture* page;
        int x, y;
    };
    Placed Alloc(int w, int h) {
        Placed p{};
        p.page = AllocTexture(w, h, p.x, p.y);
        return p;
    }
    qirtest::TestDevice m_Device;
};

TEST_F(TexturePages, FirstFitSplitsAndFreeingMergesBack) {
    Placed big = Alloc(800, 600);
    EXPECT_EQ(big.x, 0);
    EXPECT_EQ(big.y, 0);
    CManageTexture* page = big.page;
    // The rest is cut into a full-height strip on the right, 224 wide, and a piece below that is
    // only as wide as the rectangle.
    EXPECT_EQ(Of(page->m_FreeRects), (Rects{{800, 0, 1024, 1024}, {0, 600, 800, 1024}}));

    Placed small = Alloc(200, 200);
    EXPECT_EQ(small.page, page);
    EXPECT_EQ(small.x, 800);
    EXPECT_EQ(small.y, 0);
    // The 224-wide strip was first in the list and held 200 by 200. It is taken out and its two
    // remainders go to the end.
    EXPECT_EQ(Of(page->m_FreeRects), (Rects{{0, 600, 800, 1024}, {1000, 0, 1024, 1024}, {800, 200, 1000, 1024}}));

    page->Free(800, 0, 200, 200);
    // Merging takes two steps: the freed square joins the piece below it into 800 to 1000 at full
    // height, then that joins the strip from 1000 to 1024.
    EXPECT_EQ(Of(page->m_FreeRects), (Rects{{0, 600, 800, 1024}, {800, 0, 1024, 1024}}));
    EXPECT_EQ(Of(page->m_UsedRects), (Rects{{0, 0, 800, 600}}));

    page->Free(10, 10, 5, 5);  // never placed: nothing changes
    EXPECT_EQ(Of(page->m_FreeRects), (Rects{{0, 600, 800, 1024}, {800, 0, 1024, 1024}}));

    page->Free(0, 0, 800, 600);
    EXPECT_EQ(Of(page->m_FreeRects), (Rects{{0, 0, 1024, 1024}}));
    EXPECT_TRUE(page->m_UsedRects.empty());
    // An empty page stays in the list for later use.
    EXPECT_EQ(g_TexturePages, (std::vector<CManageTexture*>{page}));
}

TEST_F(TexturePages, NewPagesOnlyWhenNoPageHasRoom) {
    Placed a = Alloc(600, 600);
    Placed b = Alloc(500, 500);  // neither 424-wide nor 424-tall piece holds it
    ASSERT_EQ(g_TexturePages.size(), 2u);
    EXPECT_EQ(a.page, g_TexturePages[0]);
    EXPECT_EQ(b.page, g_TexturePages[1]);
    EXPECT_EQ(b.x, 0);
    EXPECT_EQ(b.y, 0);

    DestroyTexturePages();
    Placed full1 = Alloc(1024, 1024);
    Placed full2 = Alloc(1024, 1024);
    EXPECT_NE(full1.page, full2.page);
    full1.page->Free(0, 0, 1024, 1024);
    // Only the first page has room again, so it is reused and no third page is made.
    Placed later = Alloc(16, 16);
    EXPECT_EQ(later.page, g_TexturePages[0]);
    EXPECT_EQ(g_TexturePages.size(), 2u);
}

TEST_F(TexturePages, SizesNoPageHoldsAreRefused) {
    for (auto [w, h] : {std::pair{1025, 10}, {10, 1025}, {0, 10}, {10, -1}}) {
        int x, y;
        EXPECT_THROW(AllocTexture(w, h, x, y), CExecException) << w << " x " << h;
    }
    EXPECT_TRUE(g_TexturePages.empty());
}

TEST_F(TexturePages, NewPageIsTransparentBlack) {
    Placed p = Alloc(4, 4);
    qirplat::Pixels texels;
    ASSERT_TRUE(qirplat::ReadSurface(p.page->m_Surface, texels));
    EXPECT_EQ(texels.width, 1024);
    EXPECT_EQ(texels.At(0, 0), 0u);
    EXPECT_EQ(texels.At(1023, 1023), 0u);
}

// Direct3D 9 refuses a reset while default-pool resources exist. Releasing drops the texture and
// surface but keeps the rectangle lists, so placements still hold after the restore.
TEST_F(TexturePages, ResetIsRefusedWhileAPageLivesAndTheListsSurviveIt) {
    Placed p = Alloc(300, 200);
    Rects freeBefore = Of(p.page->m_FreeRects);
    EXPECT_EQ(m_Device.m_Device->Reset(&m_Device.m_Params), D3DERR_INVALIDCALL);

    ReleaseTexturePages();
    EXPECT_EQ(p.page->m_Texture, nullptr);
    EXPECT_EQ(p.page->m_Surface, nullptr);
    EXPECT_EQ(m_Device.m_Device->Reset(&m_Device.m_Params), D3D_OK);
    RestoreTexturePages();
    EXPECT_NE(p.page->m_Texture, nullptr);
    EXPECT_NE(p.page->m_Surface, nullptr);
    EXPECT_EQ(Of(p.page->m_FreeRects), freeBefore);
    EXPECT_EQ(Of(p.page->m_UsedRects), (Rects{{0, 0, 300, 200}}));
}

}  // namespace
