#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/dshow.h"
#include "platform/dshow/host_dshow.h"
#include "platform/dsound/host_dsound.h"
#include "platform/host.h"
#include "platform/win32.h"
#include "tests/support/movie_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr DWORD kStepMs = 16;
constexpr DWORD kClockStart = 1000;

// The three interfaces the engine takes from a graph.
struct Graph {
    IGraphBuilder* builder = nullptr;
    IMediaControl* control = nullptr;
    IVideoWindow* window = nullptr;

    Graph() {
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder,
                                         reinterpret_cast<void**>(&builder)));
        EXPECT_EQ(S_OK, builder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)));
        EXPECT_EQ(S_OK, builder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)));
    }
    ~Graph() {
        if (control) control->Stop();
        if (window) window->Release();
        if (control) control->Release();
        if (builder) builder->Release();
    }
    // The path as the engine hands it over: code page 932, widened.
    HRESULT Render(const std::string& sjisPath) {
        WCHAR wide[MAX_PATH];
        if (MultiByteToWideChar(CP_ACP, 0, sjisPath.c_str(), -1, wide, MAX_PATH) == 0) return E_INVALIDARG;
        return builder->RenderFile(wide, nullptr);
    }
    // The video window's settings of the engine's movie player.
    void Place(HWND owner) {
        EXPECT_EQ(S_OK, window->put_Owner((OAHWND)owner));
        EXPECT_EQ(S_OK, window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS));
        EXPECT_EQ(S_OK, window->put_AutoShow(OATRUE));
        EXPECT_EQ(S_OK, window->put_Visible(OATRUE));
        EXPECT_EQ(S_OK, window->put_WindowState(SW_SHOW));
        EXPECT_EQ(S_OK, window->SetWindowPosition(0, 0, 800, 600));
        EXPECT_EQ(S_OK, window->SetWindowForeground(OATRUE));
    }
};

class FilterGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        qirplat::UseManualClock(kClockStart);
        qirplat::SetAudioOutput(qirplat::AudioOutput::Null);
        m_Window = qirplat::CreateHostWindow();
        CoInitialize(nullptr);
    }
    void TearDown() override {
        CoUninitialize();
        qirplat::CloseAudioOut();
        qirplat::DestroyHostWindow(m_Window);
        qirplat::SetAudioOutput(qirplat::AudioOutput::Auto);
        qirplat::UseRealClock();
    }
    // Moves the clock to `ms` after kClockStart in the steps of a frame loop.
    void AdvanceTo(DWORD ms) {
        while (timeGetTime() + kStepMs <= kClockStart + ms) qirplat::AdvanceClock(kStepMs);
        if (timeGetTime() < kClockStart + ms) qirplat::AdvanceClock(kClockStart + ms - timeGetTime());
    }
    qirplat::VideoWindowState State() {
        qirplat::VideoWindowState s;
        EXPECT_TRUE(qirplat::GetVideoWindowState(m_Window, s));
        return s;
    }

    qirtest::TempDir m_Dir;
    HWND m_Window = nullptr;
};

// Each channel within tolerance of the colour (0xRRGGBB); opaque.
::testing::AssertionResult Near(uint32_t argb, uint32_t rgb, int tolerance = 12) {
    for (int shift : {16, 8, 0}) {
        int got = (int)((argb >> shift) & 0xFF), want = (int)((rgb >> shift) & 0xFF);
        if (std::abs(got - want) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "pixel " << argb << " is not near " << rgb;
    }
    if ((argb >> 24) != 0xFF) return ::testing::AssertionFailure() << std::hex << "pixel " << argb << " is not opaque";
    return ::testing::AssertionSuccess();
}

// Every pixel of the picture near one colour.
::testing::AssertionResult AllNear(const qirplat::Pixels& p, uint32_t rgb) {
    if (p.argb.empty()) return ::testing::AssertionFailure() << "no picture";
    for (int y = 0; y < p.height; y += 7)
        for (int x = 0; x < p.width; x += 7)
            if (auto r = Near(p.At(x, y), rgb); !r) return r << " at " << x << ", " << y;
    return Near(p.At(p.width - 1, p.height - 1), rgb);
}

// The samples of a 16-bit stereo WAV file, interleaved.
std::vector<int16_t> ReadWav(const std::vector<unsigned char>& bytes) {
    std::vector<int16_t> out;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            size = std::min<uint32_t>(size, (uint32_t)(bytes.size() - at - 8));
            out.resize(size / 2);
            std::memcpy(out.data(), &bytes[at + 8], out.size() * 2);
            return out;
        }
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << "no data chunk";
    return out;
}

size_t FirstSound(const std::vector<int16_t>& s) {
    size_t i = 0;
    while (i < s.size() && s[i] == 0) ++i;
    return i & ~(size_t)1;
}

struct MovieCase {
    const char* name;
    const char* file;
    qirtest::MovieSpec spec;
    bool exactSound;  // an uncompressed track must arrive sample for sample
};

class MovieFormatTest : public FilterGraphTest, public ::testing::WithParamInterface<MovieCase> {};

// A movie plays as the engine's movie player drives it: colours at their
// times, the last picture kept after the end and after Stop, its sound in the
// mixer's output.
TEST_P(MovieFormatTest, ShowsItsPicturesAtTheirTimesAndPlaysItsSound) {
    const MovieCase& c = GetParam();
    std::string path = m_Dir / c.file;
    ASSERT_TRUE(qirtest::WriteMovie(path, c.spec));
    ASSERT_TRUE(qirplat::SetAudioOutFile(m_Dir / "mix.wav"));
    {
        Graph g;
        ASSERT_EQ(S_OK, g.Render(path));
        g.Place(m_Window);
        ASSERT_EQ(S_OK, g.control->Run());

        AdvanceTo(500);
        qirplat::VideoWindowState s = State();
        EXPECT_TRUE(s.visible);
        EXPECT_EQ(0, s.rect.left);
        EXPECT_EQ(0, s.rect.top);
        EXPECT_EQ(800, s.rect.right);
        EXPECT_EQ(600, s.rect.bottom);
        ASSERT_EQ(800, s.picture.width);
        ASSERT_EQ(600, s.picture.height);
        EXPECT_TRUE(AllNear(s.picture, 0xFF0000));

        AdvanceTo(1500);
        EXPECT_TRUE(AllNear(State().picture, 0x0000FF));

        AdvanceTo(2500);
        uint64_t ended = State().serial;
        AdvanceTo(3000);
        s = State();
        EXPECT_EQ(ended, s.serial) << "a picture after the end";
        EXPECT_TRUE(AllNear(s.picture, 0x0000FF));

        EXPECT_EQ(S_OK, g.control->Stop());
        OAFilterState st = -1;
        EXPECT_EQ(S_OK, g.control->GetState(0, &st));
        EXPECT_EQ(State_Stopped, st);
        EXPECT_TRUE(AllNear(State().picture, 0x0000FF));
    }
    qirplat::VideoWindowState gone;
    EXPECT_FALSE(qirplat::GetVideoWindowState(m_Window, gone)) << "the window outlived its graph";

    ASSERT_TRUE(qirplat::CloseAudioOut());
    std::vector<int16_t> mix = ReadWav(m_Dir.Read("mix.wav"));
    std::vector<int16_t> tone = qirtest::MovieTone(c.spec);
    size_t start = FirstSound(mix);
    ASSERT_LT(start + tone.size(), mix.size()) << "the sound is missing or cut short";
    if (c.exactSound) {
        for (size_t i = 0; i < tone.size(); ++i)
            ASSERT_EQ(tone[i], mix[start + i]) << "sample " << i / 2 << " channel " << i % 2;
    } else {
        // Coded sound: the tone's frequency and strength in the middle second.
        const size_t from = start + tone.size() / 4;
        const size_t frames = tone.size() / 4;
        int crossings = 0;
        double power = 0;
        for (size_t i = 0; i < frames; ++i) {
            int16_t l = mix[from + i * 2];
            if (i > 0 && (l >= 0) != (mix[from + i * 2 - 2] >= 0)) ++crossings;
            power += (double)l * l;
        }
        double seconds = frames / 44100.0;
        EXPECT_NEAR(2 * c.spec.toneHz * seconds, crossings, 4);
        EXPECT_NEAR(c.spec.amplitude / std::sqrt(2.0), std::sqrt(power / frames), c.spec.amplitude * 0.1);
    }
    for (size_t i = start + tone.size() + 2 * 44100 / 10; i < mix.size(); ++i)
        ASSERT_EQ(0, mix[i]) << "sound after the end at " << i;
}

qirtest::MovieSpec Spec(const char* format, const char* video, const char* audio) {
    qirtest::MovieSpec s;
    s.format = format;
    s.videoCodec = video;
    s.audioCodec = audio;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MovieFormatTest,
    ::testing::Values(MovieCase{"Mpeg1ProgramStream", "movie.mpg", Spec("mpeg", "mpeg1video", "mp2"), false},
                      MovieCase{"Mpeg2ProgramStream", "movie.vob", Spec("vob", "mpeg2video", "mp2"), false},
                      MovieCase{"AviMpeg4Pcm", "movie.avi", Spec("avi", "mpeg4", "pcm_s16le"), true},
                      MovieCase{"Wmv", "movie.wmv", Spec("asf", "wmv2", "wmav2"), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
