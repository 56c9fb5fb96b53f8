// qir-play run headless, as a user or CI runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host.h"
#include "tests/support/movie_fixture.h"
#include "tests/support/png_fixture.h"
#include "tests/support/qasm_helper.h"
#include "tests/support/run_in.h"
#include "tests/support/temp_dir.h"

namespace {

// Literals here are Shift-JIS, like the engine's; the player writes UTF-8.
std::string U8(const char* sjis) { return qirplat::Cp932ToUtf8(sjis); }

using Result = qirtest::RunResult;

Result Play(const qirtest::TempDir& dir, const std::string& args, const std::string& env = "") {
    return qirtest::RunIn(dir, env + "'" + QIR_PLAY + "' " + args);
}

// The pixel at (x, y) of a PNG shot, as 0xRRGGBB; 0 outside the shot.
uint32_t ShotPixel(const std::string& path, int x, int y) {
    qirplat::Pixels shot = qirtest::ReadPngFile(path);
    EXPECT_TRUE(x < shot.width && y < shot.height) << path;
    return x < shot.width && y < shot.height ? shot.At(x, y) & 0xFFFFFFu : 0;
}

TEST(Player, ExitStatusesAndMessages) {
    qirtest::TempDir dir;
    EXPECT_EQ(Play(dir, "--bogus").status, 2);
    Result missing = Play(dir, "--headless --frames 2 nothere.qsc");
    EXPECT_EQ(missing.status, 1);
    // One line, though the message has two.
    std::string line =
        "[" + U8("実行時エラー") + "] " + (dir / "nothere.qsc") + " " + U8("はオープンできません") + "\n";
    EXPECT_NE(missing.err.find(line), std::string::npos) << missing.err;

    qirtest::AssembleScript(dir, "section _init\n  call main\nsection main\n  wait 48\n  switch 5, a\na:\n  return\n",
                            "bad.qsc");
    qirtest::AssembleScript(dir, "section _init\n  call main\nsection main\n  wait 32\n  quit\n", "quit.qsc");
    EXPECT_EQ(Play(dir, "--headless --frames 1000 quit.qsc").status, 0);
    // A box goes to standard error in a window too, where it also shows.
    for (const char* mode : {"--headless", ""}) {
        Result bad =
            Play(dir, std::string(mode) + " --frames 10 bad.qsc", "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ");
        EXPECT_EQ(bad.status, 3) << mode;
        EXPECT_NE(bad.err.find(U8("[実行時エラー] @swでジャンプできません 数値:5")), std::string::npos) << bad.err;
        // A shot that cannot be written ends the run.
        Result shot = Play(dir, std::string(mode) + " --frames 10 --shot 1:nodir/s.png quit.qsc",
                           "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ");
        EXPECT_EQ(shot.status, 4) << mode;
        EXPECT_NE(shot.err.find("cannot write the shot " + (dir / "nodir/s.png")), std::string::npos) << shot.err;
    }
}

TEST(Player, AQuitPostedDuringInitRunsNoFrame) {
    qirtest::TempDir dir;
    // "_init" quits through q, then leaves main waiting on the stack.
    qirtest::AssembleScript(dir, "section _init\n  call q\n  call main\nsection q\n  quit\nsection main\n  wait 0\n",
                            "initquit.qsc");
    // A movie that "_init" plays outlasts the run: the end of a headless run
    // quits it (in a window only a press would end it).
    qirtest::MovieFixture movie;
    movie.format = "mpeg";
    movie.videoCodec = "mpeg1video";
    ASSERT_TRUE(qirtest::WriteMovie(dir / "m.mpg", movie));
    qirtest::AssembleScript(dir, "section _init\n  movie \"m.mpg\"\n  call main\nsection main\n  wait 0\n",
                            "initmovie.qsc");
    for (std::string game : {"initquit.qsc", "initmovie.qsc"}) {
        for (std::string mode : {"--headless", "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "}) {
            bool headless = mode == "--headless";
            if (game == "initmovie.qsc" && !headless) continue;
            SCOPED_TRACE(game + " " + mode);
            std::filesystem::remove(dir / "f0.png");
            Result r = Play(dir, (headless ? mode : "") + " --frames 5 --shot 0:f0.png " + game, headless ? "" : mode);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_FALSE(std::filesystem::exists(dir / "f0.png")) << "frame 0 ran";
        }
    }
}

TEST(Player, ShotsShowThePresentedFrameAndAFadeByTheClock) {
    qirtest::TempDir dir;
    // A white full-screen layer fading out over 500 ms from frame 0, 50 ms a frame.
    qirtest::AssembleScript(dir,
                            "global layer w\n"
                            "section _init\n"
                            "  prop w, x = 400, y = 300, width = 800, height = 600, color = 0xFFFFFF\n"
                            "  call main\n"
                            "section main\n"
                            "  effect 0, 500, [w], []\n"
                            "  wait 0\n",
                            "fade.qsc");
    Result r = Play(dir,
                    "--headless --frames 12 --frame-ms 50 --shot 0:f0.png --shot 5:f5.png --shot 9:f9.png "
                    "--shot 11:f11.png fade.qsc");
    ASSERT_EQ(r.status, 0) << r.err;
    // Started in frame 0 at 1000 ms: frame k runs at 1000 + 50k, r = 500 - 50k.
    struct Sample {
        const char* file;
        int alpha;
    };
    for (Sample s : {Sample{"f0.png", 255}, Sample{"f5.png", 255 * 250 / 500}, Sample{"f9.png", 255 * 50 / 500},
                     Sample{"f11.png", 0}}) {
        uint32_t px = ShotPixel(dir / s.file, 400, 300);
        int v = (int)(px & 0xFF);
        EXPECT_NEAR(v, s.alpha, 1) << s.file;
        EXPECT_EQ(px, (uint32_t)(v * 0x010101)) << s.file;
    }
}

TEST(Player, TheDemoRunsTheSameEveryTime) {
    qirtest::TempDir dir;
    std::ofstream(dir / "input.txt") << "# start the game, then read on\n"
                                        "120 click 400 340\n"
                                        "200 click 400 500\n"
                                        "260 down lctrl\n"
                                        "300 up lctrl\n";
    std::string args = std::string("--headless --frames 320 --input input.txt --audio-out a.wav ") +
                       "--shot 100:a100.png --shot 319:a319.png " + QIR_DEMO_SCRIPT;
    ASSERT_EQ(Play(dir, args).status, 0);
    auto a100 = dir.Read("a100.png"), a319 = dir.Read("a319.png"), wav = dir.Read("a.wav");
    ASSERT_FALSE(a100.empty());
    EXPECT_NE(a100, a319);
    std::string args2 = std::string("--headless --frames 320 --input input.txt --audio-out b.wav ") +
                        "--shot 100:b100.png --shot 319:b319.png " + QIR_DEMO_SCRIPT;
    ASSERT_EQ(Play(dir, args2).status, 0);
    EXPECT_EQ(a100, dir.Read("b100.png"));
    EXPECT_EQ(a319, dir.Read("b319.png"));
    EXPECT_EQ(wav, dir.Read("b.wav"));
    EXPECT_GT(wav.size(), 44u + 320 * 16 * 44100 / 1000 * 4 / 2);  // about 5 s of 16-bit stereo
}

TEST(Player, AHeadlessRunLoadsNeitherSdlNorFfmpeg) {
    // The loader names every library it starts; a window run starts SDL.
    qirtest::TempDir dir;
    std::string args = std::string("--frames 2 ") + QIR_DEMO_SCRIPT;
    Result headless = Play(dir, "--headless " + args, "LD_DEBUG=libs ");
    ASSERT_EQ(headless.status, 0) << headless.err;
    EXPECT_NE(headless.err.find("calling init: "), std::string::npos) << headless.err;
    for (const char* library : {"libSDL2", "libavformat", "libavcodec"})
        EXPECT_EQ(headless.err.find(library), std::string::npos) << library;
    Result window = Play(dir, args, "LD_DEBUG=libs SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ");
    ASSERT_EQ(window.status, 0) << window.err;
    EXPECT_NE(window.err.find("calling init: "), std::string::npos);
    EXPECT_NE(window.err.find("libSDL2"), std::string::npos);
}

TEST(Player, RunsInAWindow) {
    // SDL's dummy drivers stand in for a display and speakers: the window
    // path runs on the real clock, with SDL audio, and presents to its window.
    // The input file and the audio file serve a window as they serve a
    // headless run: a click on the button at frame 1 turns the screen red.
    qirtest::TempDir dir;
    qirtest::AssembleScript(dir,
                            "global layer w, button\nsection _init\n"
                            "  prop w, x = 400, y = 300, width = 800, height = 600, color = 0x00FF00\n"
                            "  prop button, x = 100, y = 100, width = 50, height = 50, clickable = 1, label = \"hit\"\n"
                            "  call main\nsection main\n  wait 0\n"
                            "section hit\n  prop w, color = 0xFF0000\n",
                            "green.qsc");
    std::ofstream(dir / "click.txt") << "1 click 100 100\n";
    Result r = Play(dir, "--frames 5 --shot 0:w0.png --shot 4:w4.png --input click.txt --audio-out w.wav green.qsc",
                    "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ShotPixel(dir / "w0.png", 700, 500), 0x00FF00u);
    EXPECT_EQ(ShotPixel(dir / "w4.png", 700, 500), 0xFF0000u);
    auto wav = dir.Read("w.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
}

TEST(Player, FullScreenTwiceInAWindowKeepsThePictureAndTheGame) {
    // A picture from a file, a text image and a plain layer, while each change
    // of display mode takes the device through its reset; then a click still
    // reaches the game.
    qirtest::TempDir dir;
    qirtest::PngFixture png;
    png.width = png.height = 64;
    for (int i = 0; i < 64 * 64; ++i) png.samples.insert(png.samples.end(), {(uint8_t)(i * 7), (uint8_t)i, 200, 255});
    dir.Write("p.png", qirtest::EncodePng(png));
    qirtest::AssembleScript(dir,
                            "global layer bg, pic, cap, button\nglobal image img\nglobal text txt\n"
                            "section _init\n"
                            "  prop bg, x = 400, y = 300, width = 800, height = 600, color = 0x204080, z = 10\n"
                            "  load img, \"p.png\"\n"
                            "  prop pic, x = 200, y = 200, image = img\n"
                            "  create txt, 300, 60\n"
                            "  prop txt, size = 32, color = 0xFFFFFF, speed = 100000\n"
                            "  prop cap, x = 500, y = 400, image = txt\n"
                            "  prop button, x = 700, y = 100, width = 50, height = 50, clickable = 1, label = \"hit\"\n"
                            "  call main\nsection main\n  text txt, \"QIR\"\n  wait 0\n"
                            "section hit\n  prop bg, color = 0x802000\n",
                            "full.qsc");
    std::ofstream(dir / "input.txt")
        << "20 fullscreen\n30 fullscreen\n40 fullscreen\n50 fullscreen\n70 click 700 100\n";
    Result r =
        Play(dir, "--frames 80 --input input.txt --shot 15:before.png --shot 60:after.png --shot 79:end.png full.qsc",
             "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ");
    ASSERT_EQ(r.status, 0) << r.err;
    auto before = dir.Read("before.png");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before, dir.Read("after.png"));
    qirplat::Pixels shot = qirtest::ReadPngFile(dir / "before.png");
    ASSERT_GE(shot.height, 386);
    int ink = 0;  // the text is drawn
    for (int x = 350; x < 650; ++x) ink += (shot.At(x, 385) & 0xFFFFFFu) != 0x204080u;
    EXPECT_GT(ink, 10);
    EXPECT_EQ(ShotPixel(dir / "before.png", 200, 200), 0xE020C8u);  // texel (32, 32) of the picture
    EXPECT_EQ(ShotPixel(dir / "end.png", 700, 500), 0x802000u);
    EXPECT_EQ(ShotPixel(dir / "end.png", 200, 200), ShotPixel(dir / "before.png", 200, 200));
}

}  // namespace
