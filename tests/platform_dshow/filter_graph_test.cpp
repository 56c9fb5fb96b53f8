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

::testing::AssertionResult RectIs(const RECT& r, LONG left, LONG top, LONG right, LONG bottom) {
    if (r.left == left && r.top == top && r.right == right && r.bottom == bottom) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "rectangle " << r.left << ", " << r.top << ", " << r.right << ", "
                                         << r.bottom;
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
    qirtest::MovieFixture want;
    bool exactSound;  // an uncompressed track must arrive sample for sample
};

void PrintTo(const MovieCase& c, std::ostream* os) { *os << c.name; }

class MovieFormatTest : public FilterGraphTest, public ::testing::WithParamInterface<MovieCase> {};

// A movie plays as the engine's movie player drives it: colours at their
// times, the last picture kept after the end and after Stop, its sound in the
// mixer's output.
TEST_P(MovieFormatTest, ShowsItsPicturesAtTheirTimesAndPlaysItsSound) {
    const MovieCase& c = GetParam();
    std::string path = m_Dir / c.file;
    ASSERT_TRUE(qirtest::WriteMovie(path, c.want));
    ASSERT_TRUE(qirplat::SetAudioOutFile(m_Dir / "mix.wav"));
    {
        Graph g;
        ASSERT_EQ(S_OK, g.Render(path));
        g.Place(m_Window);
        ASSERT_EQ(S_OK, g.control->Run());

        AdvanceTo(500);
        qirplat::VideoWindowState s = State();
        EXPECT_TRUE(s.visible);
        EXPECT_TRUE(RectIs(s.rect, 0, 0, 800, 600));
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
    std::vector<int16_t> tone = qirtest::MovieTone(c.want);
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
        EXPECT_NEAR(2 * c.want.toneHz * seconds, crossings, 4);
        EXPECT_NEAR(c.want.amplitude / std::sqrt(2.0), std::sqrt(power / frames), c.want.amplitude * 0.1);
    }
    for (size_t i = start + tone.size() + 2 * 44100 / 10; i < mix.size(); ++i)
        ASSERT_EQ(0, mix[i]) << "sound after the end at " << i;
}

qirtest::MovieFixture Movie(const char* format, const char* video, const char* audio) {
    qirtest::MovieFixture s;
    s.format = format;
    s.videoCodec = video;
    s.audioCodec = audio;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MovieFormatTest,
    ::testing::Values(MovieCase{"Mpeg1ProgramStream", "movie.mpg", Movie("mpeg", "mpeg1video", "mp2"), false},
                      MovieCase{"Mpeg2ProgramStream", "movie.vob", Movie("vob", "mpeg2video", "mp2"), false},
                      MovieCase{"AviMpeg4Pcm", "movie.avi", Movie("avi", "mpeg4", "pcm_s16le"), true},
                      MovieCase{"Wmv", "movie.wmv", Movie("asf", "wmv2", "wmav2"), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// What the engine's movie player meets with a file that is no movie: the
// graph refuses it, its video window has nothing to show, and running it
// still succeeds (the player's loop then waits for a press).
TEST_F(FilterGraphTest, AFileThatIsNoMovieIsRefused) {
    m_Dir.Write("garbage.mpg", std::vector<unsigned char>(64 * 1024, 0x5A));
    m_Dir.Write("empty.avi", std::string());
    m_Dir.Write("text.wmv", std::string("this is not a movie\r\n"));
    std::filesystem::create_directory(m_Dir.Path() / "folder.mpg");
    std::vector<unsigned char> noise(256 * 1024);
    uint32_t x = 12345;
    for (auto& b : noise) b = (unsigned char)((x = x * 1103515245u + 12345u) >> 24);
    m_Dir.Write("noise.avi", noise);

    for (const char* name : {"missing.mpg", "garbage.mpg", "empty.avi", "text.wmv", "folder.mpg", "noise.avi"}) {
        SCOPED_TRACE(name);
        Graph g;
        EXPECT_TRUE(FAILED(g.Render(m_Dir / name)));
        EXPECT_EQ(E_NOINTERFACE, g.window->put_Owner((OAHWND)m_Window));
        EXPECT_EQ(E_NOINTERFACE, g.window->SetWindowPosition(0, 0, 800, 600));
        EXPECT_EQ(S_OK, g.control->Run());
        AdvanceTo(100);
        qirplat::VideoWindowState s;
        EXPECT_FALSE(qirplat::GetVideoWindowState(nullptr, s));
        EXPECT_EQ(S_OK, g.control->Stop());
    }
}

// The engine names files by Windows rules: code page 932, either separator,
// any ASCII case.
TEST_F(FilterGraphTest, RendersAPathByWindowsRules) {
    std::filesystem::create_directory(m_Dir.Path() / std::filesystem::path(u8"ムービー"));
    qirtest::MovieFixture want = Movie("avi", "mpeg4", "");
    ASSERT_TRUE(qirtest::WriteMovie((m_Dir.Path() / std::filesystem::path(u8"ムービー/op.avi")).string(), want));
    Graph g;
    EXPECT_EQ(S_OK, g.Render(m_Dir / "ムービー\\OP.AVI"));
}

// The video window follows its settings; Pause shows the first picture, Stop
// holds the movie where it is and Run goes on from there.
TEST_F(FilterGraphTest, TheVideoWindowFollowsItsSettings) {
    std::string path = m_Dir / "movie.avi";
    ASSERT_TRUE(qirtest::WriteMovie(path, Movie("avi", "mpeg4", "")));
    Graph g;
    ASSERT_EQ(S_OK, g.Render(path));
    ASSERT_EQ(S_OK, g.window->put_Owner((OAHWND)m_Window));
    ASSERT_EQ(S_OK, g.window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS));

    // Before it runs: the movie's own size, hidden, black.
    qirplat::VideoWindowState s = State();
    EXPECT_FALSE(s.visible);
    EXPECT_TRUE(RectIs(s.rect, 0, 0, 320, 240));
    ASSERT_EQ(320 * 240, (int)s.picture.argb.size());
    EXPECT_EQ(0xFF000000u, s.picture.At(160, 120));

    // AutoShow shows it when the graph pauses, with the first picture.
    ASSERT_EQ(S_OK, g.control->Pause());
    s = State();
    EXPECT_TRUE(s.visible);
    EXPECT_TRUE(AllNear(s.picture, 0xFF0000));

    ASSERT_EQ(S_OK, g.window->SetWindowPosition(100, 50, 200, 100));
    s = State();
    EXPECT_TRUE(RectIs(s.rect, 100, 50, 300, 150));
    EXPECT_EQ(200, s.picture.width);
    EXPECT_EQ(100, s.picture.height);
    EXPECT_TRUE(AllNear(s.picture, 0xFF0000));
    LONG l = 0, t = 0, w = 0, h = 0;
    EXPECT_EQ(S_OK, g.window->GetWindowPosition(&l, &t, &w, &h));
    EXPECT_EQ(100, l);
    EXPECT_EQ(50, t);
    EXPECT_EQ(200, w);
    EXPECT_EQ(100, h);

    // The serial says when the picture is the same: no copy then.
    qirplat::VideoWindowState again;
    ASSERT_TRUE(qirplat::GetVideoWindowState(m_Window, again, true, s.serial));
    EXPECT_EQ(s.serial, again.serial);
    EXPECT_TRUE(again.picture.argb.empty());

    EXPECT_EQ(S_OK, g.window->put_WindowState(SW_HIDE));
    EXPECT_FALSE(State().visible);
    LONG visible = 1;
    EXPECT_EQ(S_OK, g.window->get_Visible(&visible));
    EXPECT_EQ(OAFALSE, visible);
    EXPECT_EQ(S_OK, g.window->put_Visible(OATRUE));
    EXPECT_TRUE(State().visible);

    // A window that is not a child stands on the screen.
    ASSERT_EQ(S_OK, g.window->put_WindowStyle(WS_CLIPSIBLINGS));
    qirplat::SetWindowScreenPos(m_Window, 300, 200);
    ASSERT_EQ(S_OK, g.window->SetWindowPosition(310, 220, 50, 40));
    s = State();
    EXPECT_TRUE(RectIs(s.rect, 10, 20, 60, 60));
    ASSERT_EQ(S_OK, g.window->put_WindowStyle(WS_CHILD));
    ASSERT_EQ(S_OK, g.window->SetWindowPosition(0, 0, 800, 600));

    // Run, stop at 0.5 s: time passes without pictures; Run goes on.
    ASSERT_EQ(S_OK, g.control->Run());
    AdvanceTo(500);
    ASSERT_EQ(S_OK, g.control->Stop());
    uint64_t stopped = State().serial;
    AdvanceTo(2000);
    s = State();
    EXPECT_EQ(stopped, s.serial);
    EXPECT_TRUE(AllNear(s.picture, 0xFF0000));
    ASSERT_EQ(S_OK, g.control->Run());
    AdvanceTo(2400);
    EXPECT_TRUE(AllNear(State().picture, 0xFF0000)) << "0.9 s into the movie";
    AdvanceTo(2600);
    EXPECT_TRUE(AllNear(State().picture, 0x0000FF)) << "1.1 s into the movie";
}

// A sound file renders as a movie without video, its samples at the file's
// own level; a mono one at full level on both channels, as a mono sound plays.
TEST_F(FilterGraphTest, ASoundOnlyFilePlaysWithoutAVideoWindow) {
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        qirtest::MovieFixture want = Movie("wav", "", "pcm_s16le");
        want.channels = channels;
        std::string path = m_Dir / "tone.wav";
        ASSERT_TRUE(qirtest::WriteMovie(path, want));
        ASSERT_TRUE(qirplat::SetAudioOutFile(m_Dir / "mix.wav"));
        {
            Graph g;
            ASSERT_EQ(S_OK, g.Render(path));
            EXPECT_EQ(E_NOINTERFACE, g.window->put_Owner((OAHWND)m_Window));
            qirplat::VideoWindowState s;
            EXPECT_FALSE(qirplat::GetVideoWindowState(nullptr, s));
            ASSERT_EQ(S_OK, g.control->Run());
            AdvanceTo(timeGetTime() - kClockStart + 2500);
        }
        ASSERT_TRUE(qirplat::CloseAudioOut());
        std::vector<int16_t> mix = ReadWav(m_Dir.Read("mix.wav"));
        std::vector<int16_t> tone = qirtest::MovieTone(want);
        size_t start = FirstSound(mix);
        const size_t frames = tone.size() / channels;
        ASSERT_LE(start + frames * 2, mix.size());
        for (size_t i = 0; i < frames * 2; ++i)
            ASSERT_EQ(tone[i / 2 * channels + (channels == 1 ? 0 : i % 2)], mix[start + i])
                << "sample " << i / 2 << " channel " << i % 2;
    }
}

}  // namespace

namespace {

// The engine's movie loop moves the clock itself, a millisecond a round; a
// headless host ends it with a quit message when its last frame has passed.
TEST_F(FilterGraphTest, PlaysUnderTheEnginesMessageLoop) {
    std::string path = m_Dir / "movie.mpg";
    ASSERT_TRUE(qirtest::WriteMovie(path, Movie("mpeg", "mpeg1video", "mp2")));
    std::vector<std::pair<DWORD, uint32_t>> seen;  // (time, centre pixel)
    int listener = qirplat::AddClockListener([&](DWORD now) {
        if (now == kClockStart + 500 || now == kClockStart + 1500) {
            qirplat::VideoWindowState s;
            if (qirplat::GetVideoWindowState(m_Window, s)) seen.emplace_back(now, s.picture.At(400, 300));
        }
        if (now == kClockStart + 2200) PostQuitMessage(0);
    });
    {
        Graph g;
        ASSERT_EQ(S_OK, g.Render(path));
        g.Place(m_Window);
        ASSERT_EQ(S_OK, g.control->Run());
        MSG m;
        for (;;) {
            if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                if (m.message == WM_QUIT) break;
                continue;
            }
            Sleep(1);
        }
        EXPECT_EQ(kClockStart + 2200, timeGetTime());
    }
    qirplat::RemoveClockListener(listener);
    ASSERT_EQ(2u, seen.size());
    EXPECT_TRUE(Near(seen[0].second, 0xFF0000));
    EXPECT_TRUE(Near(seen[1].second, 0x0000FF));
}

}  // namespace
