/*
 * Checks how images get their pixels, where they keep them and how they come back after a save or
 * a device reset. Each image owns a rectangle on a shared texture page; one made with Create also
 * has a surface of its own, while one loaded from a file keeps only the name. The tests read the
 * page back and compare texels, and pass save records through a scrambled stream. Errors are
 * caught as message texts, after which the image must be as it was.
 */
#include "graphics/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file/my_file.h"
#include "file/pack_file.h"
#include "graphics/texture.h"
#include "script/data.h"
#include "tests/support/exec_error.h"
#include "tests/support/pack_fixture.h"
#include "tests/support/png_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_device.h"

namespace {

using Argb = std::vector<uint32_t>;

// The device is a member of the fixture, so it exists before the first image of a test and
// outlives them all, as the images are locals.
class Images : public ::testing::Test {
protected:
    // File names are taken from the current folder, as the engine's are.
    void SetUp() override { std::filesystem::current_path(m_Dir.Path()); }
    // An RGBA PNG of the given pixels (0xAARRGGBB, rows packed).
    static std::vector<uint8_t> Png(int w, int h, const Argb& argb) {
        qirtest::PngFixture want;
        want.width = w;
        want.height = h;
        // The shifts give the PNG order red, green, blue, alpha: 0x80112233 becomes 11 22 33 80.
        for (uint32_t p : argb)
            for (int shift : {16, 8, 0, 24}) want.samples.push_back((uint8_t)(p >> shift));
        return qirtest::EncodePng(want);
    }
    void WritePng(const std::string& name, int w, int h, const Argb& argb) {
        std::vector<uint8_t> bytes = Png(w, h, argb);
        m_Dir.Write(name, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    }
    // The texels of the image's rectangle on its page.
    static Argb Texels(const CImage& image) {
        qirplat::Pixels page;
        EXPECT_TRUE(qirplat::ReadSurface(image.m_Page->m_Surface, page));
        Argb out;
        for (int y = 0; y < image.m_Height; ++y)
            for (int x = 0; x < image.m_Width; ++x) out.push_back(page.At(image.m_PageX + x, image.m_PageY + y));
        return out;
    }
    static Argb SurfacePixels(CImage& image) {
        qirplat::Pixels s;
        EXPECT_TRUE(qirplat::ReadSurface(image.m_Surface, s));
        return s.argb;
    }
    // Writes only the image's own surface; Upload has to follow before the page shows it. Rows are
    // copied one by one because the surface's pitch may be larger than the row's width times 4.
    static void Fill(CImage& image, const Argb& argb) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(image.m_Surface->LockRect(&locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < image.m_Height; ++y)
            std::memcpy(static_cast<char*>(locked.pBits) + y * locked.Pitch, &argb[(size_t)(y * image.m_Width)],
                        (size_t)image.m_Width * 4);
        image.m_Surface->UnlockRect();
    }
    // Saves the image behind a prefix in a scrambled file and returns the
    // plain bytes of its save form.
    std::vector<unsigned char> SaveForm(CImage& image, const std::string& name) {
        std::vector<CVar*> table;
        {
            CMyFile out;
            EXPECT_TRUE(out.Open((m_Dir / name).c_str(), "wb+"));
            out.SelectTable(2);
            // The prefix takes 7 bytes with its zero and moves the record away from position 0, so
            // saving must work from any place in a stream. The byte 0x5A after it marks where the
            // record ends.
            out.WriteString("prefix");
            image.Save(&out, table);
            out.WriteByte(0x5A);
            out.Close();
        }
        CMyFile in;
        EXPECT_TRUE(in.Open((m_Dir / name).c_str(), "rb"));
        in.SelectTable(2);
        std::vector<unsigned char> plain;
        // The end value is negative whatever the key at that position, so c >= 0 ends the loop
        // correctly for scrambled streams too.
        for (int c = in.ReadByte(); c >= 0; c = in.ReadByte()) plain.push_back((unsigned char)c);
        return std::vector<unsigned char>(plain.begin() + 7, plain.end() - 1);
    }
    // Loads a save form written by SaveForm into image; true when the stream
    // ends up at the byte after it.
    bool LoadForm(CImage& image, const std::string& name) {
        std::vector<CVar*> table;
        CMyFile in;
        EXPECT_TRUE(in.Open((m_Dir / name).c_str(), "rb"));
        in.SelectTable(2);
        char prefix[16];
        in.ReadString(prefix, sizeof prefix);
        image.Load(&in, table);
        // A Load that reads too little or too much leaves the stream on some other byte than the
        // marker.
        return in.ReadByte() == 0x5A;
    }

    qirtest::TestDevice m_Device;
    qirtest::TempDir m_Dir;
    // The alphas include 0, 1, 0x7F, 0x80, 0xFE and 0xFF. The colour under alpha 0 must survive as
    // well, which premultiplied storage would lose.
    const Argb m_Pixels = {0x80112233, 0xFF445566, 0x00778899, 0x01AABBCC, 0xFEDDEEFF, 0x7F000000};
};

TEST_F(Images, FileImageKeepsItsNameAndOnlyTheTexels) {
    WritePng("a.png", 3, 2, m_Pixels);
    CImage image;
    image.LoadFile("a.png");
    EXPECT_EQ(image.m_FileName, "a.png");
    // No second copy of the pixels is held, so a restore has to read the file again.
    EXPECT_EQ(image.m_Surface, nullptr);
    EXPECT_EQ(image.m_Width, 3);
    EXPECT_EQ(image.m_Height, 2);
    EXPECT_EQ(Texels(image), m_Pixels);
}

TEST_F(Images, RgbAndSixteenBitFilesReachTheTexels) {
    qirtest::PngFixture rgb;
    rgb.width = 2, rgb.height = 1, rgb.colourType = 2;
    rgb.samples = {1, 2, 3, 4, 5, 6};
    qirtest::PngFixture deep;
    deep.width = 1, deep.height = 1, deep.colourType = 6, deep.bitDepth = 16;
    deep.samples = {0x12, 0xFF, 0x34, 0x00, 0x56, 0x80, 0x78, 0x01};
    struct Case {
        const char* name;
        qirtest::PngFixture want;
        Argb texels;
    } cases[] = {{"rgb.png", rgb, {0xFF010203, 0xFF040506}}, {"deep.png", deep, {0x78123456}}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = qirtest::EncodePng(c.want);
        m_Dir.Write(c.name, std::vector<unsigned char>(bytes.begin(), bytes.end()));
        CImage image;
        image.LoadFile(c.name);
        EXPECT_EQ(Texels(image), c.texels) << c.name;
    }
}

TEST_F(Images, BadFilesAreRunTimeErrorsThatLeaveTheImageAsItWas) {
    WritePng("good.png", 3, 2, m_Pixels);
    std::vector<uint8_t> png = Png(3, 2, m_Pixels);
    m_Dir.Write("cut.png", std::vector<unsigned char>(png.begin(), png.begin() + (long)png.size() / 2));
    m_Dir.Write("text.png", std::string("not a picture"));
    // One pixel wider than the 1024 a page can take.
    WritePng("wide.png", 1025, 1, Argb(1025, 0xFF000000));
    // An interlaced header that claims a huge picture over almost no data:
    // refused by its size before anything is decoded.
    qirtest::PngFixture tiny{1, 1, 2, 8, true, {1, 2, 3}, {}, {}};
    std::vector<uint8_t> huge = qirtest::EncodePng(tiny);
    for (int at : {16, 20}) {  // IHDR width and height, big-endian
        // 0x000F4240 is 1,000,000. The width stands at byte 16, after the 8-byte signature and the
        // chunk's length and type.
        huge[(size_t)at] = 0x00, huge[(size_t)at + 1] = 0x0F, huge[(size_t)at + 2] = 0x42, huge[(size_t)at + 3] = 0x40;
    }
    uint32_t crc = 0xFFFFFFFF;  // over the chunk type and data
    // Bytes 12 to 28 are the 4 of the chunk type and the 13 of its data. The changed header needs
    // a matching CRC, or the file could be refused as unreadable before its size is looked at.
    for (size_t i = 12; i < 29; ++i) {
        crc ^= huge[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc = ~crc;
    for (int k = 0; k < 4; ++k) huge[(size_t)29 + (size_t)k] = (uint8_t)(crc >> (24 - 8 * k));
    m_Dir.Write("huge.png", std::vector<unsigned char>(huge.begin(), huge.end()));
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"cut.png", "PNGファイルを読み込めません cut.png"},
        {"text.png", "PNGファイルを読み込めません text.png"},
        {"wide.png", "画像が大きすぎます wide.png (1025 x 1)"},
        {"huge.png", "画像が大きすぎます huge.png (1000000 x 1000000)"},
        {"gone.png", "ファイルが見つかりません gone.png"},
    };
    for (const Case& c : cases) {
        CImage image;
        image.LoadFile("good.png");
        EXPECT_EQ(qirtest::ErrorOf([&] { image.LoadFile(c.name); }), c.message);
        EXPECT_EQ(image.m_FileName, "good.png");
        // The old texels must still be on the page, so a load may not touch the rectangle until
        // the new picture has been read and accepted.
        EXPECT_EQ(Texels(image), m_Pixels) << c.name;
    }
}

TEST_F(Images, CreateKeepsTheRectangleForTheSameSize) {
    CImage image;
    image.Create(3, 2);
    Fill(image, m_Pixels);
    image.Upload();
    const CManageTexture* page = image.m_Page;
    const int x = image.m_PageX, y = image.m_PageY;
    CImage other;  // placed right after, so a moved rectangle would show
    other.Create(5, 5);

    image.Create(3, 2);
    EXPECT_EQ(image.m_Page, page);
    EXPECT_EQ(image.m_PageX, x);
    EXPECT_EQ(image.m_PageY, y);
    // Create with the same size clears nothing on the page.
    EXPECT_EQ(Texels(image), m_Pixels);
    EXPECT_NE(image.m_Surface, nullptr);

    image.Create(8, 8);
    EXPECT_EQ(image.m_Width, 8);
    // The two left are the 5 x 5 and the new 8 x 8; a rectangle not given back would make three.
    EXPECT_EQ(page->m_UsedRects.size(), 2u);  // the 3 x 2 rectangle was given back
}

TEST_F(Images, SizesOutsideAPageAreRefusedAndChangeNothing) {
    CImage image;
    image.Create(3, 2);
    // Each side must lie between 1 and 1024; the cases break one limit at a time.
    for (auto [w, h] : {std::pair{0, 5}, {5, -1}, {1025, 5}, {5, 1025}}) {
        EXPECT_EQ(qirtest::ErrorOf([&] { image.Create(w, h); }),
                  "画像の大きさが不正です " + std::to_string(w) + " x " + std::to_string(h));
        EXPECT_EQ(image.m_Width, 3);
        EXPECT_NE(image.m_Page, nullptr);
    }
}

TEST_F(Images, PixelImageSavesAnEmbeddedPngThatComesBackExactly) {
    CImage image;
    image.Create(3, 2);
    // There is no Upload here, so the saved picture must come from the surface and not from the
    // page.
    Fill(image, m_Pixels);
    std::vector<unsigned char> form = SaveForm(image, "a.sav");
    ASSERT_GE(form.size(), 5u);
    EXPECT_EQ(form[0], 2);
    // The record is the kind byte 2, the PNG's length as four bytes with the lowest first, and
    // then the PNG itself.
    const uint32_t n = form[1] | form[2] << 8 | form[3] << 16 | (uint32_t)form[4] << 24;
    EXPECT_EQ(n, form.size() - 5);
    EXPECT_EQ(std::vector<unsigned char>(form.begin() + 5, form.begin() + 9),
              (std::vector<unsigned char>{0x89, 'P', 'N', 'G'}));

    // Into an image loaded from a file: the record's pixels replace the file.
    WritePng("f.png", 1, 1, {0xFF00FF00});
    CImage back;
    back.LoadFile("f.png");
    EXPECT_TRUE(LoadForm(back, "a.sav"));
    EXPECT_EQ(back.m_Width, 3);
    // The old name has to go, or the next save would write the name instead of the pixels.
    EXPECT_TRUE(back.m_FileName.empty());
    EXPECT_EQ(SurfacePixels(back), m_Pixels);
    EXPECT_EQ(Texels(back), m_Pixels);
    EXPECT_EQ(SaveForm(back, "b.sav"), form);
}

// An embedded picture is read within its stated length only: a length short
// of the picture leaves it cut, and one whose end no stream position reaches
// is refused; the image stays as it was.
TEST_F(Images, EmbeddedPngIsReadOnlyWithinItsStatedLength) {
    CImage image;
    image.Create(3, 2);
    Fill(image, m_Pixels);
    const std::vector<unsigned char> form = SaveForm(image, "a.sav");
    // 20 bytes end inside the PNG header, just after the width, although the rest of the picture
    // follows in the stream. The PNG starts at position 12 (7 of prefix, 5 of record head), so
    // adding 0x7FFFFFFF passes the largest signed 32-bit position.
    for (uint32_t n : {20u, 0x7FFFFFFFu}) {
        std::vector<unsigned char> bad = form;
        for (int i = 0; i < 4; ++i) bad[1 + i] = (unsigned char)(n >> (8 * i));
        {
            CMyFile out;
            ASSERT_TRUE(out.Open((m_Dir / "bad.sav").c_str(), "wb+"));
            out.SelectTable(2);
            out.WriteString("prefix");
            out.Write(bad.data(), (unsigned)bad.size());
            out.WriteByte(0x5A);
        }
        WritePng("f.png", 1, 1, {0xFF00FF00});
        CImage back;
        back.LoadFile("f.png");
        EXPECT_EQ(qirtest::ErrorOf([&] { LoadForm(back, "bad.sav"); }), "埋め込まれたPNGを読み込めません") << n;
        EXPECT_EQ(back.m_Width, 1) << n;
        EXPECT_EQ(back.m_FileName, "f.png") << n;
    }
}

TEST_F(Images, FileImageSavesItsNameAndAClearedOneNothing) {
    WritePng("a.png", 3, 2, m_Pixels);
    CImage image;
    image.LoadFile("a.png");
    // The kind byte 1 is followed by the name and its zero; no pixels are stored, so the file must
    // still be there when the save is loaded.
    EXPECT_EQ(SaveForm(image, "1.sav"), (std::vector<unsigned char>{1, 'a', '.', 'p', 'n', 'g', 0}));

    // Loading the name reads the file as it is now.
    WritePng("a.png", 1, 1, {0xFF00FF00});
    CImage back;
    EXPECT_TRUE(LoadForm(back, "1.sav"));
    EXPECT_EQ(Texels(back), Argb{0xFF00FF00});

    image.Clear();
    // Clearing keeps the 3 x 2 size and makes the texels transparent black. The name is dropped
    // too, so the save is the single byte 0, as for an image that never had a picture.
    EXPECT_EQ(Texels(image), Argb(6, 0));
    EXPECT_EQ(SaveForm(image, "0.sav"), (std::vector<unsigned char>{0}));
    CImage never;
    EXPECT_EQ(SaveForm(never, "n.sav"), (std::vector<unsigned char>{0}));
}

TEST_F(Images, ResetCycleKeepsEveryRectangleAndReadsFilesAgain) {
    WritePng("a.png", 3, 2, m_Pixels);
    CImage file, pixels;
    file.LoadFile("a.png");
    pixels.Create(2, 1);
    Fill(pixels, {0xFF123456, 0x80654321});
    pixels.Upload();
    const int fx = file.m_PageX, fy = file.m_PageY, px = pixels.m_PageX, py = pixels.m_PageY;

    // Direct3D 9 refuses a Reset while default-pool resources exist, so the pages go first. They
    // must be back before the images restore, because each image writes into its old rectangle.
    ReleaseTexturePages();
    ASSERT_EQ(m_Device.m_Device->Reset(&m_Device.m_Params), D3D_OK);
    WritePng("a.png", 3, 2, Argb(6, 0xFFFF0000));  // the file changed meanwhile
    RestoreTexturePages();
    file.Restore();
    pixels.Restore();

    EXPECT_EQ(file.m_PageX, fx);
    EXPECT_EQ(file.m_PageY, fy);
    EXPECT_EQ(pixels.m_PageX, px);
    EXPECT_EQ(pixels.m_PageY, py);
    EXPECT_EQ(Texels(file), Argb(6, 0xFFFF0000));
    // These pixels come from the image's own surface, which outlives the reset.
    EXPECT_EQ(Texels(pixels), (Argb{0xFF123456, 0x80654321}));
}

TEST_F(Images, RestoreReadsTheFileWhereItIsFoundNow) {
    WritePng("a.png", 3, 2, m_Pixels);
    CImage image;
    image.LoadFile("a.png");
    std::vector<uint8_t> green = Png(3, 2, Argb(6, 0xFF00FF00));
    m_Dir.Write("g.pac", qirtest::BuildPack({{"a.png", std::vector<unsigned char>(green.begin(), green.end())}}));
    // The archive is opened after the image was loaded from disk; Restore looks the name up afresh
    // and finds the archive's picture.
    OpenPack("g.pac");
    ReleaseTexturePages();
    ASSERT_EQ(m_Device.m_Device->Reset(&m_Device.m_Params), D3D_OK);
    RestoreTexturePages();
    image.Restore();
    // The open archive is shared by the whole process; left open, it would answer for "a.png" in
    // later tests as well.
    OpenPack(nullptr);
    EXPECT_EQ(Texels(image), Argb(6, 0xFF00FF00));  // the archive shadows the disk
}

}  // namespace
