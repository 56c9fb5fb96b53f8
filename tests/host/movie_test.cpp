// Movies played by the movie command on the manual clock: the pictures in the
// video window, the sound in the mixer's output, the presses that end the
// movie, a missing file and a quit message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "graphics/input.h"
#include "host/globals.h"
#include "platform/com.h"
#include "platform/dshow/host_dshow.h"
#include "platform/dsound/host_dsound.h"
#include "platform/host.h"
#include "tests/support/movie_fixture.h"
#include "tests/support/script_test.h"
#include "tests/support/test_device.h"
#include "tests/support/wav_capture.h"

namespace {

constexpr DWORD kStart = 1000;

// Each channel within tolerance of the colour (0xRRGGBB).
::testing::AssertionResult Near(uint32_t argb, uint32_t rgb) {
    for (int shift : {16, 8, 0})
        if (std::abs((int)((argb >> shift) & 0xFF) - (int)((rgb >> shift) & 0xFF)) > 12)
            return ::testing::AssertionFailure() << std::hex << argb << " is not near " << rgb;
    return ::testing::AssertionSuccess();
}

struct Press {
    qirplat::Key key;
    DWORD at;  // ms after the start; released 30 ms later
};

class Movies : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        g_Input = CInput();
        qirplat::SetAudioOutput(qirplat::AudioOutput::Null);
        CoInitialize(nullptr);
        m_Movie.format = "avi";
        m_Movie.videoCodec = "mpeg4";
        m_Movie.audioCodec = "pcm_s16le";
        // A Japanese name: Shift-JIS in the script, UTF-8 on the disk.
        ASSERT_TRUE(qirtest::WriteMovie((m_Dir.Path() / std::filesystem::path(u8"動画.avi")).string(), m_Movie));
        // qasm reads UTF-8 source; literals here are Shift-JIS.
        // clang-format off
        Load(qirplat::Cp932ToUtf8(R"(
global int after
section _init
section play
  movie "動画.avi"
  set after = 1
section missing
  movie "nothing.avi"
  set after = 1
section toolong
  movie ")" + std::string(300, 'a') + R"(.avi"
  set after = 1
)"));
        // clang-format on
        ASSERT_TRUE(qirplat::SetAudioOutFile(m_Dir / "mix.wav"));
    }
    void TearDown() override {
        if (m_Listener >= 0) qirplat::RemoveClockListener(m_Listener);
        for (qirplat::Key k : {qirplat::Key::LButton, qirplat::Key::RButton, qirplat::Key::Enter})
            qirplat::SetKeyDown(k, false);
        qirplat::CloseAudioOut();
        CoUninitialize();
        qirplat::SetAudioOutput(qirplat::AudioOutput::Auto);
        ScriptTest::TearDown();
    }
    // Presses keys and calls at their times (ms after the start) while the
    // movie's loop moves the clock.
    void Schedule(std::vector<Press> presses, std::function<void(DWORD ms)> each = {}) {
        m_Listener = qirplat::AddClockListener([presses, each](DWORD now) {
            const DWORD ms = now - kStart;
            for (const Press& p : presses) {
                if (ms == p.at) qirplat::SetKeyDown(p.key, true);
                if (ms == p.at + 30) qirplat::SetKeyDown(p.key, false);
            }
            if (each) each(ms);
        });
    }
    // Runs the section with the movie command; the time it returned at.
    DWORD Play(const char* section) {
        CallSection(section, nullptr);
        qirplat::RemoveClockListener(m_Listener);
        m_Listener = -1;
        EXPECT_EQ(Int(0), 0) << "the command does not yield";
        return timeGetTime() - kStart;
    }
    static bool WindowShown() {
        qirplat::VideoWindowState s;
        return qirplat::GetVideoWindowState(g_hWnd, s, false) && s.visible;
    }

    qirtest::TestDevice m_Device;
    qirtest::MovieFixture m_Movie;  // red for a second, then blue; a 1 kHz tone
    int m_Listener = -1;
};

// The second picture is due 2^32 + 40 ms after the first: a wait cut to 32
// bits would be 0 from 24 ms on, and a playing thread that spins without
// waiting keeps the manual clock from ever moving.
TEST_F(Movies, PictureDueBeyondThirtyTwoBitsOfMillisecondsLetsTheClockMove) {
    std::filesystem::copy_file(QIR_FUZZ_REGRESS "/movie/frame-due-2e32-ms-later.mkv",
                               m_Dir.Path() / std::filesystem::path(u8"動画.avi"),
                               std::filesystem::copy_options::overwrite_existing);
    Schedule({{qirplat::Key::LButton, 300}});
    EXPECT_EQ(Play("play"), 300u);
}

// The colours at their times in a window over the whole screen, the last one
// kept after the end, the tone sample for sample; the section goes on after.
TEST_F(Movies, PlaysItsPicturesAndSoundUntilAClickAfterTheEnd) {
    std::vector<std::pair<DWORD, qirplat::VideoWindowState>> seen;
    Schedule({{qirplat::Key::LButton, 2600}}, [&](DWORD ms) {
        if (ms != 500 && ms != 1500 && ms != 2500) return;
        qirplat::VideoWindowState s;
        if (qirplat::GetVideoWindowState(g_hWnd, s)) seen.emplace_back(ms, s);
    });
    EXPECT_EQ(Play("play"), 2600u);
    EXPECT_FALSE(WindowShown()) << "the graph outlived the movie";
    RunSections();
    EXPECT_EQ(Int(0), 1);

    ASSERT_EQ(seen.size(), 3u);
    const qirplat::VideoWindowState& first = seen[0].second;
    EXPECT_TRUE(first.visible);
    EXPECT_EQ(first.owner, g_hWnd);
    EXPECT_EQ(first.style, (LONG)(WS_CHILD | WS_CLIPSIBLINGS));
    EXPECT_EQ(first.rect.left, 0);
    EXPECT_EQ(first.rect.top, 0);
    EXPECT_EQ(first.rect.right, 800);
    EXPECT_EQ(first.rect.bottom, 600);
    const uint32_t want[] = {0xFF0000, 0x0000FF, 0x0000FF};
    for (size_t i = 0; i < seen.size(); ++i) {
        const qirplat::Pixels& p = seen[i].second.picture;
        ASSERT_EQ(p.width, 800);
        ASSERT_EQ(p.height, 600);
        for (auto [x, y] : {std::pair{0, 0}, {400, 300}, {799, 599}})
            EXPECT_TRUE(Near(p.At(x, y), want[i])) << "at " << seen[i].first << " ms, " << x << ", " << y;
    }

    ASSERT_TRUE(qirplat::CloseAudioOut());
    qirtest::StereoFrames mix = qirtest::ReadStereoWav(m_Dir / "mix.wav");
    std::vector<int16_t> tone = qirtest::MovieTone(m_Movie);
    size_t start = 0;
    while (start < mix.size() && mix.left[start] == 0) ++start;
    ASSERT_GE(mix.size(), start + tone.size() / 2) << "the tone is missing or cut short";
    for (size_t i = 0; i < tone.size() / 2; ++i) {
        ASSERT_EQ(mix.left[start + i], tone[2 * i]) << "frame " << i;
        ASSERT_EQ(mix.right[start + i], tone[2 * i + 1]) << "frame " << i;
    }
}

struct EndCase {
    const char* name;
    std::vector<Press> presses;
    DWORD endsAt;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class MovieEnds : public Movies, public ::testing::WithParamInterface<EndCase> {};

// Only a press of the left button or Enter ends it, while it plays or after;
// its sound stops with it.
TEST_P(MovieEnds, AtThePressOfTheLeftButtonOrEnter) {
    Schedule(GetParam().presses);
    EXPECT_EQ(Play("play"), GetParam().endsAt);
    EXPECT_FALSE(WindowShown());
    qirplat::AdvanceClock(500);
    ASSERT_TRUE(qirplat::CloseAudioOut());
    qirtest::StereoFrames mix = qirtest::ReadStereoWav(m_Dir / "mix.wav");
    const size_t quiet = (GetParam().endsAt + 100) * 441 / 10;
    ASSERT_GT(mix.size(), quiet);
    for (size_t i = quiet; i < mix.size(); ++i) ASSERT_EQ(mix.left[i], 0) << "sound after the end, frame " << i;
}

using qirplat::Key;
INSTANTIATE_TEST_SUITE_P(Presses, MovieEnds,
                         ::testing::Values(EndCase{"LeftButtonWhilePlaying", {{Key::LButton, 700}}, 700},
                                           EndCase{"EnterWhilePlaying", {{Key::Enter, 1300}}, 1300},
                                           EndCase{"EnterAfterTheEnd", {{Key::Enter, 2500}}, 2500},
                                           EndCase{"NotTheRightButton",
                                                   {{Key::RButton, 700}, {Key::Space, 800}, {Key::LButton, 2300}},
                                                   2300}),
                         [](const auto& info) { return std::string(info.param.name); });

class Unplayable : public Movies, public ::testing::WithParamInterface<const char*> {};

// A missing file, or a path too long to widen, shows nothing and waits for
// the press all the same.
TEST_P(Unplayable, ShowsNothingAndReturnsAtTheNextPress) {
    bool shown = false;
    Schedule({{Key::Enter, 400}}, [&](DWORD) { shown = shown || WindowShown(); });
    EXPECT_EQ(Play(GetParam()), 400u);
    EXPECT_FALSE(shown);
    RunSections();
    EXPECT_EQ(Int(0), 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, Unplayable, ::testing::Values("missing", "toolong"),
                         [](const auto& info) { return std::string(info.param); });

// The quit message ends the movie and stays for the host's loop, with exit
// code 0 whatever it had.
TEST_F(Movies, QuitMessageEndsItAndIsPostedAgain) {
    Schedule({}, [](DWORD ms) {
        if (ms == 1200) PostQuitMessage(7);
    });
    EXPECT_EQ(Play("play"), 1200u);
    EXPECT_FALSE(WindowShown());
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_QUIT);
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

}  // namespace
