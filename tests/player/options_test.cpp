/*
 * Checks how the player's command line and input script are parsed, and how shots are looked up by
 * frame. Both parsers return false on bad input and put a message in the string passed to them; on
 * success they fill the caller's result. The tests call them directly, so no player process is
 * started and none of the named files needs to exist.
 */
#include "player/options.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "player/input_script.h"

namespace {

using qirplay::InputEvent;

TEST(PlayerOptions, EveryOptionAndItsErrors) {
    qirplay::Options o;
    std::string err;
    ASSERT_TRUE(
        qirplay::ParseOptions({"--headless", "--frames", "10", "--frame-ms", "20", "--input", "in.txt", "--shot",
                               "3:a.png", "--shot", "9:/tmp/b.png", "--audio-out", "o.wav", "game.qsc"},
                              o, err))
        << err;
    auto cwd = std::filesystem::current_path();
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(*o.frames, 10);
    EXPECT_EQ(o.frameMs, 20);
    EXPECT_EQ(o.input, (cwd / "in.txt").string());  // relative to where the player started
    // Must stop the test on a wrong count, since the lines below index both shots.
    ASSERT_EQ(o.shots.size(), 2u);
    EXPECT_EQ(o.shots[0].frame, 3);
    EXPECT_EQ(o.shots[0].path, (cwd / "a.png").string());
    EXPECT_EQ(o.shots[1].path, "/tmp/b.png");
    EXPECT_EQ(o.audioOut, (cwd / "o.wav").string());
    EXPECT_EQ(o.script, (cwd / "game.qsc").string());

    // In turn: a missing value, a negative count, a zero frame time, a frame that is no number, a
    // shot without a path, an unknown option and a second script.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--frames"},
                                         {"--frames", "-1"},
                                         {"--frame-ms", "0"},
                                         {"--shot", "x:y"},
                                         {"--shot", "3"},
                                         {"--bogus"},
                                         {"a.qsc", "b.qsc"}}) {
        qirplay::Options b;
        EXPECT_FALSE(qirplay::ParseOptions(bad, b, err)) << bad[0];
        EXPECT_FALSE(err.empty());
    }
}

TEST(PlayerOptions, ShotsAreLookedUpByFrameInTheirOrder) {
    // Frame 5 is given on both sides of frame 2, so grouping by frame must still keep a.png before
    // c.png.
    const qirplay::ShotsByFrame shots({{5, "a.png"}, {2, "b.png"}, {5, "c.png"}});
    EXPECT_EQ(shots.At(5), (std::vector<std::string>{"a.png", "c.png"}));
    EXPECT_EQ(shots.At(2), (std::vector<std::string>{"b.png"}));
    EXPECT_TRUE(shots.At(3).empty());
    EXPECT_TRUE(qirplay::ShotsByFrame({}).At(0).empty());
}

TEST(PlayerInput, EventsByFrameWithClicksSplit) {
    std::vector<InputEvent> ev;
    std::string err;
    ASSERT_TRUE(qirplay::ParseInputScript(
        "# comment\n5 click 10 20\n2 down lctrl  # held\n 7 up lctrl\n3 focus off\n\n", ev, err))
        << err;
    // Four commands make six events: the click at 5 becomes a move and a press at 5 and a release
    // at 6. Events are ordered by frame, so those of 2 and 3 precede the click written first.
    ASSERT_EQ(ev.size(), 6u);
    EXPECT_EQ(ev[0].frame, 2);
    EXPECT_EQ(ev[0].kind, InputEvent::Kind::Down);
    EXPECT_EQ(ev[1].kind, InputEvent::Kind::Focus);
    EXPECT_FALSE(ev[1].on);
    EXPECT_EQ(ev[2].kind, InputEvent::Kind::Move);
    EXPECT_EQ(ev[2].x, 10);
    EXPECT_EQ(ev[3].kind, InputEvent::Kind::Down);
    EXPECT_EQ(ev[3].frame, 5);
    EXPECT_EQ(ev[4].kind, InputEvent::Kind::Up);  // the click's release, a frame later
    EXPECT_EQ(ev[4].frame, 6);
    EXPECT_EQ(ev[5].frame, 7);

    for (const char* bad : {"x move 1 2", "1 jump", "1 down meta", "1 move 3", "1 focus maybe", "1 up z extra"}) {
        EXPECT_FALSE(qirplay::ParseInputScript(bad, ev, err)) << bad;
        EXPECT_NE(err.find("line 1"), std::string::npos) << err;
    }
}

}  // namespace
