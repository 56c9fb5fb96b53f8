// Screenshots and screen captures from scripts: the BMP file, the capture
// scaled into images and text images, and what saves and device resets keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/image.h"
#include "graphics/layer.h"
#include "graphics/text_image.h"
#include "graphics/texture.h"
#include "host/globals.h"
#include "host/qir.h"
#include "platform/d3d9/host_d3d9.h"
#include "platform/dsound/host_dsound.h"
#include "platform/host.h"
#include "script/var_factory.h"
#include "tests/support/png_fixture.h"
#include "tests/support/script_test.h"
#include "tests/support/test_device.h"

namespace {

using Argb = std::vector<uint32_t>;

// An opaque colour per pixel that no neighbour repeats, so that a sample
// taken a pixel off shows.
uint32_t Pattern(int x, int y) {
    uint32_t h = (uint32_t)x * 0x9E3779B1u ^ (uint32_t)y * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return 0xFF000000u | (h & 0xFFFFFFu);
}

// A BMP file's pixels as 0xFFRRGGBB, rows from the top; 24 or 32 bits.
bool ReadBmp(const std::vector<unsigned char>& f, qirplat::Pixels& out) {
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, &f[at], 4);
        return v;
    };
    if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') return false;
    const uint32_t offset = u32(10);
    const int32_t w = (int32_t)u32(18), h = (int32_t)u32(22);
    const int bpp = f[28] | f[29] << 8;
    if (w <= 0 || h == 0 || (bpp != 24 && bpp != 32) || u32(30) != 0) return false;
    const int rows = std::abs(h);
    const size_t stride = ((size_t)w * (size_t)bpp / 8 + 3) & ~(size_t)3;
    if (offset + stride * (size_t)rows > f.size()) return false;
    out.width = w;
    out.height = rows;
    out.argb.assign((size_t)w * (size_t)rows, 0);
    for (int y = 0; y < rows; ++y) {
        const unsigned char* row = &f[offset + stride * (size_t)(h > 0 ? rows - 1 - y : y)];
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = row + (size_t)x * (size_t)(bpp / 8);
            out.argb[(size_t)y * (size_t)w + (size_t)x] =
                0xFF000000u | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
        }
    }
    return true;
}

// The window's inside scaled to w x h the plain way: each destination pixel
// samples the source bilinearly at its centre, edges clamped.
Argb Bilinear(const qirplat::Pixels& src, int w, int h) {
    Argb out;
    const double sx = (double)src.width / w, sy = (double)src.height / h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double fx = (x + 0.5) * sx - 0.5, fy = (y + 0.5) * sy - 0.5;
            int x0 = (int)std::floor(fx), y0 = (int)std::floor(fy);
            double ax = fx - x0, ay = fy - y0;
            auto at = [&](int px, int py) {
                return src.At(std::clamp(px, 0, src.width - 1), std::clamp(py, 0, src.height - 1));
            };
            uint32_t c = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                auto ch = [&](uint32_t p) { return (double)((p >> shift) & 0xFF); };
                double v = (1 - ay) * ((1 - ax) * ch(at(x0, y0)) + ax * ch(at(x0 + 1, y0))) +
                           ay * ((1 - ax) * ch(at(x0, y0 + 1)) + ax * ch(at(x0 + 1, y0 + 1)));
                c |= (uint32_t)std::lround(v) << shift;
            }
            out.push_back(c);
        }
    return out;
}

::testing::AssertionResult WithinOne(const Argb& got, const Argb& want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " pixels, " << want.size() << " wanted";
    for (size_t i = 0; i < got.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs((int)((got[i] >> shift) & 0xFF) - (int)((want[i] >> shift) & 0xFF)) > 1)
                return ::testing::AssertionFailure()
                       << std::hex << "pixel " << std::dec << i << ": " << std::hex << got[i] << " for " << want[i];
    return ::testing::AssertionSuccess();
}

class Screens : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        qirplat::SetAudioOutput(qirplat::AudioOutput::Null);
    }
    void TearDown() override {
        if (m_Started) qirUninit();
        qirplat::SetAudioOutput(qirplat::AudioOutput::Auto);
        ScriptTest::TearDown();
    }
    void Start(const std::string& source) {
        ASSERT_TRUE(qirInit(g_hWnd, g_Device, Build(source).c_str()));
        m_Started = true;
    }
    // A full-screen layer shows the pattern, shot shows photo.png and tx is
    // a text image of another size; section snap takes a screenshot, grab
    // captures the screen into shot and tx and saves the game.
    void LoadScene(const std::string& shotName = "shot.bmp") {
        WriteGrayPng("photo.png", 0x40);
        // clang-format off
        Start(R"(
global layer bg
global image pic, shot
global text tx
global int after
section _init
  create pic, 800, 600
  prop bg, image = pic, x = 400, y = 300
  load shot, "photo.png"
  create tx, 200, 100
section snap
  screenshot ")" + shotName + R"("
  set after = 1
section grab
  grab shot, 400, 300
  grab tx, 400, 300
  savegame "game.sav"
  set after = 2
)");
        // clang-format on
        CImage* pic = AsImage(G(1));
        D3DLOCKED_RECT locked;
        ASSERT_EQ(pic->m_Surface->LockRect(&locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                const uint32_t c = Pattern(x, y);
                std::memcpy(static_cast<char*>(locked.pBits) + y * locked.Pitch + x * 4, &c, 4);
            }
        pic->m_Surface->UnlockRect();
        pic->Upload();
        m_Device.SetPlayerStates();
        m_Device.DrawFrame();
        m_Frame = m_Device.Frame();
        ASSERT_EQ(m_Frame.At(123, 456), Pattern(123, 456));
    }
    static CImage* Image(size_t i) { return AsImage(G(i)); }
    void WriteGrayPng(const std::string& name, uint8_t level) {
        qirtest::PngFixture want;
        want.width = 400;
        want.height = 300;
        want.samples.assign(400 * 300 * 4, level);
        std::vector<uint8_t> png = qirtest::EncodePng(want);
        m_Dir.Write(name, std::vector<unsigned char>(png.begin(), png.end()));
    }
    static Argb Texels(const CImage& image) {
        qirplat::Pixels page;
        EXPECT_TRUE(image.m_Page && qirplat::ReadSurface(image.m_Page->m_Surface, page));
        Argb out;
        for (int y = 0; y < image.m_Height && !page.argb.empty(); ++y)
            for (int x = 0; x < image.m_Width; ++x) out.push_back(page.At(image.m_PageX + x, image.m_PageY + y));
        return out;
    }
    static Argb SurfacePixels(CImage& image) {
        qirplat::Pixels s;
        EXPECT_TRUE(image.m_Surface && qirplat::ReadSurface(image.m_Surface, s));
        return s.argb;
    }
    // A device reset as the host goes through it.
    void ResetDevice() {
        qirReset();
        ASSERT_EQ(m_Device.m_Device->Reset(&m_Device.m_Params), D3D_OK);
        qirRestore();
    }

    qirtest::TestDevice m_Device;
    qirplat::Pixels m_Frame;
    bool m_Started = false;
};

struct ShotCase {
    const char* name;
    int clientLeft, clientTop;  // where the window's inside lies on the screen
};

void PrintTo(const ShotCase& c, std::ostream* os) { *os << c.name << " at " << c.clientLeft << ", " << c.clientTop; }

class Screenshots : public Screens, public ::testing::WithParamInterface<ShotCase> {};

// The inside of the window, wherever it stands, as a BMP whatever the name says.
TEST_P(Screenshots, WriteTheWindowsInsideAsABmp) {
    qirplat::SetWindowScreenPos(g_hWnd, GetParam().clientLeft, GetParam().clientTop);
    LoadScene(GetParam().name);
    CallSection("snap", nullptr);
    EXPECT_EQ(Int(4), 1);
    qirplat::Pixels bmp;
    ASSERT_TRUE(ReadBmp(m_Dir.Read(GetParam().name), bmp)) << "not a BMP file";
    EXPECT_EQ(bmp.width, 800);
    EXPECT_EQ(bmp.height, 600);
    EXPECT_TRUE(bmp.argb == m_Frame.argb) << "the file is not the presented frame";
}

INSTANTIATE_TEST_SUITE_P(Names, Screenshots,
                         ::testing::Values(ShotCase{"shot.bmp", 103, 122}, ShotCase{"shot.png", 103, 122},
                                           ShotCase{"corner.bmp", 0, 0}, ShotCase{"lower.bmp", 480, 424}),
                         [](const auto& info) {
                             std::string name = info.param.name;  // shot.bmp: ShotBmp
                             name[0] = (char)std::toupper((unsigned char)name[0]);
                             size_t dot = name.find('.');
                             name[dot + 1] = (char)std::toupper((unsigned char)name[dot + 1]);
                             return name.erase(dot, 1) + "At" + std::to_string(info.param.clientLeft);
                         });

// A file image and a text image alike hold the capture at once, keep it
// through a save file and through a device reset: the file is not read again.
TEST_F(Screens, CaptureIsScaledLinearlyAndStaysThroughASaveAndAReset) {
    LoadScene();
    CallSection("grab", nullptr);
    EXPECT_EQ(Int(4), 2);
    const Argb want = Bilinear(m_Frame, 400, 300);
    for (size_t i : {2, 3}) {
        CImage* image = Image(i);
        SCOPED_TRACE(i == 2 ? "image" : "text image");
        EXPECT_EQ(image->m_Width, 400);
        EXPECT_EQ(image->m_Height, 300);
        EXPECT_TRUE(image->m_FileName.empty());
        EXPECT_TRUE(WithinOne(SurfacePixels(*image), want));
        EXPECT_TRUE(WithinOne(Texels(*image), want)) << "not shown";
    }
    EXPECT_FALSE(AsTextImage(G(3))->IsBusy());

    WriteGrayPng("photo.png", 0x80);  // a file read again would show
    qirLoad("game.sav");
    EXPECT_TRUE(WithinOne(Texels(*Image(2)), want)) << "the image from the save file";
    EXPECT_TRUE(WithinOne(Texels(*Image(3)), want)) << "the text image from the save file";

    ResetDevice();
    EXPECT_TRUE(WithinOne(Texels(*Image(2)), want)) << "the image after a reset";
    EXPECT_TRUE(WithinOne(Texels(*Image(3)), want)) << "the text image after a reset";
}

enum class Failure { DeviceLost, WindowOffTheScreen };

class FailedCaptures : public Screens, public ::testing::WithParamInterface<Failure> {};

// The image has its new size and shows its surface, whatever the capture gave.
TEST_P(FailedCaptures, LeaveTheNewSizeUploaded) {
    LoadScene();
    Image(2)->Create(40, 30);
    for (CManageTexture* page : g_TexturePages) m_Device.m_Device->ColorFill(page->m_Surface, nullptr, 0xFF00FF00);
    if (GetParam() == Failure::DeviceLost) {
        ASSERT_NE(m_Device.m_Device->Reset(&m_Device.m_Params), D3D_OK);  // the pages are alive
        ASSERT_EQ(m_Device.m_Device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    } else {
        qirplat::SetWindowScreenPos(g_hWnd, 1000, 900);
    }

    CallSection("grab", nullptr);
    CImage* shot = Image(2);
    EXPECT_EQ(shot->m_Width, 400);
    EXPECT_EQ(shot->m_Height, 300);
    ASSERT_NE(shot->m_Page, nullptr);
    EXPECT_TRUE(shot->m_FileName.empty());
    Argb texels = Texels(*shot);
    EXPECT_EQ(texels, SurfacePixels(*shot));
    EXPECT_EQ(std::count(texels.begin(), texels.end(), 0xFF00FF00u), 0) << "not uploaded";
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedCaptures, ::testing::Values(Failure::DeviceLost, Failure::WindowOffTheScreen),
                         [](const auto& info) {
                             return std::string(info.param == Failure::DeviceLost ? "DeviceLost"
                                                                                  : "WindowOffTheScreen");
                         });

// Each screen command leaves the stream at the next command; a capture into
// none or into a value changes nothing.
TEST_F(Screens, ScreenCommandsReadTheirOperands) {
    Start(R"(
global int n, after
global image im
section _init
  grab none, 400, 300
  grab n, 1 + 1, 3
  grab im, 4 * 2, 6
  screenshot "s" + ".bmp"
  set after = 1
)");
    EXPECT_EQ(Int(0), 0);
    EXPECT_EQ(Int(1), 1);
    EXPECT_EQ(Image(2)->m_Width, 8);
    EXPECT_EQ(Image(2)->m_Height, 6);
    EXPECT_FALSE(m_Dir.Read("s.bmp").empty());
}

}  // namespace
