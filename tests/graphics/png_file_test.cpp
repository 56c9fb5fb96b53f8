/*
 * Reads and writes PNG data through CPngFile on top of CMyFile and compares the pixels byte for
 * byte. Decode goes through the whole reading sequence: open the file, read the header for the
 * size, fetch the rows from top to bottom, close. A failure at any of these steps comes back as
 * false, which is what the test with damaged data relies on.
 */
#include "graphics/png_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "file/my_file.h"
#include "tests/support/png_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using Pixels = std::vector<uint8_t>;  // blue, green, red, alpha

// w, h and px are set only once OpenRead has succeeded, so callers must not use them after a false
// result.
bool Decode(const std::string& path, uint32_t& w, uint32_t& h, Pixels& px) {
    CMyFile f;
    if (!f.Open(path.c_str(), "rb")) return false;
    CPngFile png;
    if (!png.OpenRead(&f)) return false;
    w = png.m_Width;
    h = png.m_Height;
    px.assign((size_t)w * h * 4, 0);
    for (uint32_t y = 0; y < h; ++y)
        if (!png.ReadRow(px.data() + (size_t)y * w * 4)) return false;
    return png.Close();
}

TEST(PngFile, ColourTypesComeOutAsBlueGreenRedAlpha) {
    struct Case {
        const char* name;
        qirtest::PngFixture want;
        Pixels expected;
    };
    // Fixture values are width, height, colour type, bit depth, interlacing, samples, palette and
    // palette alphas. In the palette case the first sample, 1, picks red 4, green 5, blue 6 with
    // alpha 128, which comes out as 6, 5, 4, 128.
    std::vector<Case> cases = {
        {"rgb gets alpha 255",
         {2, 1, 2, 8, false, {10, 20, 30, 40, 50, 60}, {}, {}},
         {30, 20, 10, 255, 60, 50, 40, 255}},
        {"rgba keeps alpha", {1, 1, 6, 8, false, {10, 20, 30, 40}, {}, {}}, {30, 20, 10, 40}},
        {"16-bit keeps the high byte",
         {1, 1, 6, 16, false, {0x12, 0x99, 0x34, 0x01, 0x56, 0xFF, 0x78, 0x00}, {}, {}},
         {0x56, 0x34, 0x12, 0x78}},
        {"gray", {2, 1, 0, 8, false, {0, 200}, {}, {}}, {0, 0, 0, 255, 200, 200, 200, 255}},
        {"gray with alpha", {1, 1, 4, 8, false, {90, 7}, {}, {}}, {90, 90, 90, 7}},
        {"palette with transparency",
         {2, 1, 3, 8, false, {1, 0}, {1, 2, 3, 4, 5, 6}, {255, 128}},
         {6, 5, 4, 128, 3, 2, 1, 255}},
    };
    // An interlaced image of 3 x 3 distinct pixels.
    qirtest::PngFixture inter{3, 3, 2, 8, true, {}, {}, {}};
    Pixels interExpected;
    // Pixel i holds red 20i, green 20i + 1 and blue 20i + 2, at most 162, so no two pixels are
    // alike and a misplaced one shows.
    for (int i = 0; i < 9; ++i) {
        inter.samples.insert(inter.samples.end(), {(uint8_t)(i * 20), (uint8_t)(i * 20 + 1), (uint8_t)(i * 20 + 2)});
        interExpected.insert(interExpected.end(),
                             {(uint8_t)(i * 20 + 2), (uint8_t)(i * 20 + 1), (uint8_t)(i * 20), 255});
    }
    cases.push_back({"interlaced", inter, interExpected});

    qirtest::TempDir dir;
    for (auto& c : cases) {
        dir.Write("c.png", qirtest::EncodePng(c.want));
        uint32_t w, h;
        Pixels px;
        ASSERT_TRUE(Decode(dir / "c.png", w, h, px)) << c.name;
        EXPECT_EQ(w, (uint32_t)c.want.width) << c.name;
        EXPECT_EQ(px, c.expected) << c.name;
    }
}

TEST(PngFile, WrittenThroughAScrambledStreamReadsBackByteForByte) {
    qirtest::TempDir dir;
    const int w = 37, h = 5;
    Pixels src((size_t)w * h * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = (uint8_t)(i * 31 + 7);
    {
        CMyFile f;
        ASSERT_TRUE(f.Open((dir / "s.bin").c_str(), "wb+"));
        f.SelectTable(2);
        f.Write("xyz", 3);  // the PNG starts mid-file: keys follow absolute positions
        CPngFile png;
        ASSERT_TRUE(png.OpenWrite(&f, w, h));
        for (int y = 0; y < h; ++y) ASSERT_TRUE(png.WriteRow(src.data() + (size_t)y * w * 4));
        ASSERT_TRUE(png.Close());
    }
    CMyFile f;
    ASSERT_TRUE(f.Open((dir / "s.bin").c_str(), "rb"));
    f.SelectTable(2);
    // Skips "xyz" so that reading starts at the same absolute position as writing did.
    f.Seek(3, 0);
    CPngFile png;
    ASSERT_TRUE(png.OpenRead(&f));
    ASSERT_EQ(png.m_Width, (uint32_t)w);
    Pixels back((size_t)w * h * 4);
    for (int y = 0; y < h; ++y) ASSERT_TRUE(png.ReadRow(back.data() + (size_t)y * w * 4));
    EXPECT_EQ(back, src);
}

TEST(PngFile, DamagedDataFailsWithoutBringingTheProcessDown) {
    qirtest::TempDir dir;
    qirtest::PngFixture want{64, 64, 6, 8, false, std::vector<uint8_t>(64 * 64 * 4, 0x55), {}, {}};
    // Varied samples compress far worse than the uniform 0x55, which leaves plenty of data to cut
    // or damage.
    for (size_t i = 0; i < want.samples.size(); ++i) want.samples[i] = (uint8_t)(i * 7919 >> 3);
    auto good = qirtest::EncodePng(want);
    auto truncated = std::vector<uint8_t>(good.begin(), good.begin() + (long)good.size() / 2);
    auto corrupt = good;
    // Starts beyond the PNG signature and header chunk, which take 33 bytes, so the damage is met
    // after a valid header. The last 20 bytes, with the 12-byte end chunk, stay whole too.
    for (size_t i = 60; i < corrupt.size() - 20; i += 13) corrupt[i] ^= 0xA5;
    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"not a png", {'h', 'e', 'l', 'l', 'o'}}, {"empty", {}}, {"truncated", truncated}, {"corrupt", corrupt}};
    for (auto& [name, bytes] : cases) {
        dir.Write("bad.png", bytes);
        uint32_t w, h;
        Pixels px;
        EXPECT_FALSE(Decode(dir / "bad.png", w, h, px)) << name;
    }
}

}  // namespace
