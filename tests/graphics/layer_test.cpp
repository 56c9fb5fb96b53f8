/*
 * Checks how CLayer turns its fields into a quad, reacts to the cursor, saves itself and is
 * ordered in the shared set g_Layers, and then which pixels come out. Tests change fields or call
 * setters, use Update to bring the four vertices up to date, and read either the vertices or a
 * frame drawn by the test device. A lower z lies further in front. Input is faked by writing to
 * the global g_Input, which SetUp resets for each test.
 */
#include "graphics/layer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "file/my_file.h"
#include "graphics/image.h"
#include "graphics/input.h"
#include "tests/support/png_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_device.h"

namespace {

class Layers : public ::testing::Test {
protected:
    void SetUp() override {
        g_Input = CInput();
        m_Device.SetPlayerStates();
    }
    static void Place(CLayer& layer, int x, int y, int w, int h) {
        // Plain field writes do not reach the vertices until Update runs. With an image set,
        // Update takes the image's size instead, which is why tests with images pass 0, 0.
        layer.m_X = x, layer.m_Y = y, layer.m_Width = w, layer.m_Height = h;
        layer.Update();
    }
    static void Press(int x, int y) {
        // Writes the state directly instead of going through Update, so no host window is needed.
        // 1 is the code for a fresh press.
        g_Input.m_Cursor = {x, y};
        g_Input.m_State[0] = 1;
    }
    // Writes the layer and reads it back into a new one.
    std::unique_ptr<CLayer> RoundTrip(CLayer& layer, std::vector<CVar*> table) {
        {
            // The block ends the writer's life before the same file is opened for reading.
            CMyFile out;
            EXPECT_TRUE(out.Open((m_Dir / "l.sav").c_str(), "wb+"));
            out.SelectTable(2);
            layer.Save(&out, table);
        }
        auto back = std::make_unique<CLayer>();
        CMyFile in;
        EXPECT_TRUE(in.Open((m_Dir / "l.sav").c_str(), "rb"));
        // Must be the table the writer selected, or the bytes would not decode to what was saved.
        in.SelectTable(2);
        back->Load(&in, table);
        // A negative value means the end of the file, so this fails if Load reads fewer bytes than
        // Save wrote.
        EXPECT_LT(in.ReadByte(), 0);  // the whole record, nothing more
        return back;
    }

    qirtest::TestDevice m_Device;
    qirtest::TempDir m_Dir;
};

TEST_F(Layers, QuadFromCentreAndTruncatedHalves) {
    CLayer layer;
    for (const LayerVertex& v : layer.m_Vertex) {
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.rhw, 1.0f);
    }
    layer.m_Color[0] = 0x80102030;
    Place(layer, 10, 20, 5, 7);
    // Halves are cut to whole numbers: width 5 gives 2, so x runs from 8 to 12; height 7 gives 3,
    // so y runs from 17 to 23. The corners go clockwise from the top left.
    const float expected[4][2] = {{8, 17}, {12, 17}, {12, 23}, {8, 23}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(layer.m_Vertex[i].x, expected[i][0]) << i;
        EXPECT_EQ(layer.m_Vertex[i].y, expected[i][1]) << i;
        EXPECT_EQ(layer.m_Vertex[i].diffuse, 0x80102030u);
    }
}

TEST_F(Layers, AngleIsReducedWithTheSignOfTheDividend) {
    CLayer layer;
    // The remainder keeps the sign, as % does in C++: -370 becomes -10, not 350.
    for (auto [in, out] : {std::pair{370, 10}, {-30, -30}, {-370, -10}, {720, 0}}) {
        layer.m_Angle = in;
        layer.Update();
        EXPECT_EQ(layer.m_Angle, out) << in;
    }
}

TEST_F(Layers, TextureCoordinatesTakeHalfATexelOnTheTopAndLeftOnly) {
    CLayer layer;
    layer.SetUV(0, 0, 200, 100);
    EXPECT_GT(layer.m_Vertex[0].u, 0.0f);
    // Half a texel of a 1024-wide page is 1 / 2048. The offset used stays just under that, so the
    // test checks bounds instead of an exact value.
    EXPECT_LT(layer.m_Vertex[0].u, 1.0f / 2048);
    EXPECT_EQ(layer.m_Vertex[0].v, layer.m_Vertex[0].u);
    // The right and bottom edges get no offset and must match exactly.
    EXPECT_EQ(layer.m_Vertex[2].u, 200.0f / 1024);
    EXPECT_EQ(layer.m_Vertex[2].v, 100.0f / 1024);
    EXPECT_EQ(layer.m_Vertex[1].v, layer.m_Vertex[0].v);
    EXPECT_EQ(layer.m_Vertex[3].u, layer.m_Vertex[0].u);
}

TEST_F(Layers, HoverBoundsAreStrict) {
    CLayer layer;
    layer.m_Clickable = 1;
    layer.m_Color[1] = 0xFF00FF00;
    Place(layer, 10, 10, 5, 5);  // 8 to 12 on both axes
    struct Case {
        int x, y;
        bool inside;
    } cases[] = {{8, 10, false}, {12, 10, false}, {9, 10, true}, {11, 11, true}, {10, 8, false}, {10, 12, false}};
    for (const Case& c : cases) {
        g_Input.m_Cursor = {c.x, c.y};
        UpdateLayers();
        EXPECT_EQ(layer.m_Vertex[0].diffuse, c.inside ? 0xFF00FF00u : 0xFFFFFFFFu) << c.x << "," << c.y;
        Press(c.x, c.y);
        EXPECT_EQ(layer.IsClicked(), c.inside) << c.x << "," << c.y;
        // A miss leaves the press at 1 for whichever layer is asked next.
        EXPECT_EQ(g_Input.m_State[0] == 1, !c.inside);  // a click is used up
    }
}

TEST_F(Layers, HiddenOrPlainLayersShowNoHover) {
    CLayer hidden, plain;
    hidden.m_Clickable = 1;
    hidden.m_Visible = false;
    hidden.m_Color[1] = plain.m_Color[1] = 0xFF00FF00;
    Place(hidden, 10, 10, 20, 20);
    Place(plain, 10, 10, 20, 20);
    g_Input.m_Cursor = {10, 10};
    UpdateLayers();
    EXPECT_EQ(hidden.m_Vertex[0].diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(plain.m_Vertex[0].diffuse, 0xFFFFFFFFu);
    // IsClicked goes by position and press, not by visibility, unlike the hover colour.
    Press(10, 10);
    EXPECT_TRUE(hidden.IsClicked());  // as a choice it can still be chosen
}

TEST_F(Layers, LabelsAreCutWholeCharactersAt31Bytes) {
    CLayer layer;
    std::string ascii(40, 'a');
    layer.SetLabel(ascii.c_str());
    EXPECT_EQ(std::string(layer.m_Label), std::string(31, 'a'));
    // The two-byte character would take bytes 31 and 32. Only its first half fits, so it is
    // dropped whole, and the "b" after it is not moved up into the free byte.
    std::string sjis = std::string(30, 'a') + "\x82\xA0" + "b";
    layer.SetLabel(sjis.c_str());
    EXPECT_EQ(std::string(layer.m_Label), std::string(30, 'a'));
    layer.SetLabel("\x82\xA0\x82\xA2");
    EXPECT_STREQ(layer.m_Label, "\x82\xA0\x82\xA2");
}

TEST_F(Layers, SaveFormRoundTripsSignedPositions) {
    CImage image;
    image.Create(40, 30);
    CLayer front;  // at z 0, so that the loaded layer's place shows
    CLayer layer;
    // Saved as one byte: 263 comes back as 263 - 256 = 7.
    layer.m_Clickable = 256 + 7;
    layer.m_Visible = false;
    layer.m_X = -10, layer.m_Y = 70000, layer.m_Angle = -90;
    layer.SetZ(-1);
    layer.SetColor(0, 0x123456), layer.SetAlpha(0, 0x78);
    layer.SetColor(1, 0xABCDEF), layer.SetAlpha(1, 0x01);
    layer.SetLabel("menu");
    layer.SetImage(1, &image);

    // Images are saved as their index in this table, here 1, so saving and loading need the same
    // order.
    std::vector<CVar*> table = {&front, &image};
    std::unique_ptr<CLayer> back = RoundTrip(layer, table);
    EXPECT_EQ(back->m_Clickable, 7);
    EXPECT_FALSE(back->m_Visible);
    EXPECT_EQ(back->m_X, -10);
    // Positions are saved in 16 bits with their sign: -10 survives, while 70000 wraps to 4464.
    EXPECT_EQ(back->m_Y, 70000 - 65536);
    EXPECT_EQ(back->m_Z, -1);
    EXPECT_EQ(back->m_Angle, -90);
    EXPECT_EQ(back->m_Width, 40);
    EXPECT_EQ(back->m_Color[0], 0x78123456u);
    EXPECT_EQ(back->m_Color[1], 0x01ABCDEFu);
    EXPECT_STREQ(back->m_Label, "menu");
    EXPECT_EQ(back->m_Image[0], nullptr);
    EXPECT_EQ(back->m_Image[1], &image);
    // Both layers have z -1, and equal depths are ordered by address, so the lower address is
    // expected first.
    EXPECT_EQ(*g_Layers.begin(), back.get() < &layer ? back.get() : &layer);  // z -1 lies in front of z 0
    // Nothing here calls Update on the loaded layer, so Load has to refresh the vertices itself.
    EXPECT_EQ(back->m_Vertex[0].diffuse, 0x78123456u);
}

TEST_F(Layers, SavedImageIndicesOutsideTheTableNameNothing) {
    CImage kept, other;
    kept.Create(4, 4);
    other.Create(8, 8);
    CLayer layer;
    layer.SetImage(0, &other);
    // Saved against a table the loader's is shorter than.
    {
        CMyFile out;
        ASSERT_TRUE(out.Open((m_Dir / "l.sav").c_str(), "wb+"));
        // Puts the layer's image at index 2, which does not exist in the one-entry table used for
        // loading.
        std::vector<CVar*> table = {&kept, &kept, &other};
        layer.Save(&out, table);
    }
    CLayer back;
    // Starting with an image shows that a bad index leaves the slot as it was and does not clear
    // it.
    back.SetImage(0, &kept);
    CMyFile in;
    ASSERT_TRUE(in.Open((m_Dir / "l.sav").c_str(), "rb"));
    std::vector<CVar*> shorter = {&kept};
    back.Load(&in, shorter);
    EXPECT_EQ(back.m_Image[0], &kept);
    // The size follows the image that stayed, not the 8 of the saved layer.
    EXPECT_EQ(back.m_Width, 4);
}

TEST_F(Layers, DestroyedImageIsForgotten) {
    auto image = std::make_unique<CImage>();
    image->Create(16, 16);
    CLayer layer;
    layer.SetImage(0, image.get());
    layer.SetImage(1, image.get());
    Place(layer, 50, 50, 0, 0);
    // Destroying the image has to clear both slots; otherwise the calls below would reach through
    // dangling pointers.
    image.reset();
    EXPECT_EQ(layer.m_Image[0], nullptr);
    EXPECT_EQ(layer.m_Image[1], nullptr);
    RefreshLayerUVs();
    layer.m_Color[0] = 0xFF00FF00;
    layer.Update();
    m_Device.DrawFrame();
    // The quad keeps the 16 x 16 size of the lost image, so its centre is still covered.
    EXPECT_EQ(m_Device.Frame().At(50, 50), 0xFF00FF00u);  // drawn in its colour alone
}

TEST_F(Layers, ClearLayersEmptiesTheSetWithoutDestroying) {
    auto layer = std::make_unique<CLayer>();
    ClearLayers();
    EXPECT_TRUE(g_Layers.empty());
    layer->SetZ(3);  // not put back
    EXPECT_TRUE(g_Layers.empty());
    // Destruction also has to work for a layer that is no longer in the set.
    layer.reset();
}

// Exact pixels as the player draws: half-texel offset, point filtering,
// modulate, alpha blending.
TEST_F(Layers, FullScreenImageEqualsItsPngExactly) {
    // Red changes with each step in x and green with each step in y, so even a shift by one pixel
    // gives wrong colours.
    auto pattern = [](int x, int y, uint32_t alpha) {
        return alpha << 24 | (uint32_t)(x * 7 % 256) << 16 | (uint32_t)(y * 3 % 256) << 8 | (uint32_t)((x ^ y) & 255);
    };
    qirtest::PngFixture want;
    want.width = 800, want.height = 600, want.colourType = 2;  // RGB: opaque
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            for (int shift : {16, 8, 0}) want.samples.push_back((uint8_t)(pattern(x, y, 0) >> shift));
    std::vector<uint8_t> png = qirtest::EncodePng(want);
    m_Dir.Write("bg.png", std::vector<unsigned char>(png.begin(), png.end()));
    CImage image;
    image.LoadFile((m_Dir / "bg.png").c_str());

    CImage small;  // lands at (800, 0) on the same page
    small.Create(200, 200);
    ASSERT_EQ(small.m_PageX, 800);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(small.m_Surface->LockRect(&locked, nullptr, 0), D3D_OK);
    // Rows are found through Pitch, which may be larger than the row's own bytes. The swapped
    // arguments make this image differ from the background.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            reinterpret_cast<uint32_t*>(static_cast<char*>(locked.pBits) + y * locked.Pitch)[x] = pattern(y, x, 255);
    small.m_Surface->UnlockRect();
    small.Upload();

    CLayer layer, corner;
    layer.SetImage(0, &image);
    Place(layer, 400, 300, 0, 0);
    corner.SetImage(0, &small);
    // Puts the small image in front of the full-screen one, which stays at z 0.
    corner.SetZ(-1);
    Place(corner, 150, 150, 0, 0);  // pixels 50 to 249
    m_Device.DrawFrame();
    qirplat::Pixels frame = m_Device.Frame();
    // Stops after five wrong pixels; a general shift would otherwise report up to 480000 failures.
    int wrong = 0;
    for (int y = 0; y < 600 && wrong < 5; ++y)
        for (int x = 0; x < 800 && wrong < 5; ++x) {
            bool inSmall = x >= 50 && x < 250 && y >= 50 && y < 250;
            uint32_t want = inSmall ? pattern(y - 50, x - 50, 255) : pattern(x, y, 255);
            if (frame.At(x, y) != want) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << frame.At(x, y) << " != " << want;
                ++wrong;
            }
        }
}

TEST_F(Layers, OddSizesDrawOnePixelLess) {
    CLayer layer;
    layer.m_Color[0] = 0xFFFFFFFF;
    Place(layer, 10, 10, 5, 3);  // x 8 to 12, y 9 to 11: pixels 8..11 by 9..10
    m_Device.DrawFrame();
    qirplat::Pixels frame = m_Device.Frame();
    std::string rows;
    // Scans one pixel beyond the expected area on each side, so a quad that is too large or
    // shifted fails too.
    for (int y = 8; y <= 11; ++y, rows += '|')
        for (int x = 7; x <= 12; ++x) rows += frame.At(x, y) == 0xFFFFFFFF ? '#' : '.';
    EXPECT_EQ(rows, "......|.####.|.####.|......|");
}

TEST_F(Layers, EqualDepthDrawsTheLowerAddressInFront) {
    auto a = std::make_unique<CLayer>(), b = std::make_unique<CLayer>();
    CLayer* low = a.get() < b.get() ? a.get() : b.get();
    CLayer* high = low == a.get() ? b.get() : a.get();
    low->m_Color[0] = 0xFFFF0000;
    high->m_Color[0] = 0xFF00FF00;
    // Red covers x 90 to 110 and green 100 to 120. They overlap at 105, where red must win, while
    // 115 belongs to green alone.
    Place(*low, 100, 100, 20, 20);
    Place(*high, 110, 100, 20, 20);
    EXPECT_EQ(*g_Layers.begin(), low);
    m_Device.DrawFrame();
    qirplat::Pixels frame = m_Device.Frame();
    EXPECT_EQ(frame.At(105, 100), 0xFFFF0000u);
    EXPECT_EQ(frame.At(115, 100), 0xFF00FF00u);
}

TEST_F(Layers, RotationTurnsAboutTheUnrotatedBottomRightCorner) {
    CLayer layer;
    layer.m_Color[0] = 0xFFFFFF00;
    layer.m_Angle = 90;
    // A quarter turn clockwise takes the top left corner, 20 left of and 10 above the pivot, to 10
    // right of and 20 above it: (120, 85).
    Place(layer, 100, 100, 20, 10);  // 90..110 x 95..105, turned about (110, 105)
    m_Device.DrawFrame();
    qirplat::Pixels frame = m_Device.Frame();
    EXPECT_EQ(frame.At(100, 100), 0xFF000000u);  // where it stood unturned
    EXPECT_EQ(frame.At(115, 95), 0xFFFFFF00u);   // now 110..120 x 85..105
    EXPECT_EQ(frame.At(110, 86), 0xFFFFFF00u);
    EXPECT_EQ(frame.At(119, 104), 0xFFFFFF00u);
    EXPECT_EQ(frame.At(120, 95), 0xFF000000u);
    EXPECT_EQ(frame.At(115, 84), 0xFF000000u);
}

TEST_F(Layers, TexelsAreModulatedByTheColourAndBlendedByAlpha) {
    CImage image;
    image.Create(2, 2);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(image.m_Surface->LockRect(&locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 2; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<char*>(locked.pBits) + y * locked.Pitch);
        row[0] = 0xFFFF00FF;
        row[1] = 0x00FFFFFF;  // transparent
    }
    image.m_Surface->UnlockRect();
    image.Upload();
    CLayer opaque, faded;
    opaque.SetImage(0, &image);
    opaque.m_Color[0] = 0xFF33CC66;
    Place(opaque, 11, 10, 0, 0);  // x 10 and 11, y 9 and 10
    faded.SetImage(0, &image);
    faded.m_Color[0] = 0x33FFFFFF;  // alpha 51 of 255: exact fifths
    Place(faded, 21, 10, 0, 0);
    m_Device.DrawFrame(0xFF0000FF);
    qirplat::Pixels frame = m_Device.Frame();
    // Each channel is multiplied: FF x 33 gives 33, 00 x CC gives 00, FF x 66 gives 66. The mask
    // leaves the frame's alpha out of the comparison.
    EXPECT_EQ(frame.At(10, 10) & 0xFFFFFF, 0x330066u);  // FF00FF x 33CC66
    EXPECT_EQ(frame.At(11, 10) & 0xFFFFFF, 0x0000FFu);  // alpha 0 leaves the blue
    // Red is 255 * 51 / 255 = 51 = 0x33. Blue gets 51 from the texel and 204 from the background,
    // together 255.
    EXPECT_EQ(frame.At(20, 10) & 0xFFFFFF, 0x3300FFu);  // 51 of magenta, 204 of blue
}

}  // namespace
