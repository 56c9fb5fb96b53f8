// The game of docs/script.md, taken from the page itself, assembled by qasm
// and played headless by qir-play with the page's input files: its title, a
// message of two lines, and both endings, the second one through its save.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d9/host_d3d9.h"
#include "tests/support/png_fixture.h"
#include "tests/support/run_in.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// The fenced block whose info string is "LANG NAME".
std::string Block(const std::string& page, const std::string& info) {
    std::string open = "```" + info + "\n";
    size_t at = page.find(open);
    if (at == std::string::npos) return "";
    at += open.size();
    return page.substr(at, page.find("\n```", at) - at + 1);
}

int Channel(uint32_t argb, int shift) { return (int)(argb >> shift & 0xFF); }

// White glyph pixels in a rectangle: the text's ink.
int Ink(const qirplat::Pixels& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += Channel(p.At(x, y), 16) > 0xF0 && Channel(p.At(x, y), 8) > 0xF0 && Channel(p.At(x, y), 0) > 0xF0;
    return n;
}

TEST(ScriptDoc, TheExampleGamePlaysAsThePageTells) {
    std::ifstream in(std::string(QIR_SOURCE_DIR) + "/docs/script.md");
    std::stringstream page;
    page << in.rdbuf();
    qirtest::TempDir dir;
    for (const char* name : {"qasm game.qasm", "text left.txt", "text right.txt"}) {
        std::string text = Block(page.str(), name);
        ASSERT_FALSE(text.empty()) << name;
        dir.Write(std::string(name).substr(std::string(name).find(' ') + 1), text);
    }
    // The files beside it: a sky over a meadow, music, a click.
    qirtest::PngFixture forest;
    forest.width = 800;
    forest.height = 600;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            forest.samples.insert(forest.samples.end(), {(uint8_t)(y < 420 ? 110 : 60), (uint8_t)(y < 420 ? 170 : 150),
                                                         (uint8_t)(y < 420 ? 240 : 60), 255});
    dir.Write("forest.png", qirtest::EncodePng(forest));
    dir.Write("music.ogg", qirtest::EncodeOgg(qirtest::Tone(220, 2, 44100, 2, 0.3), 44100, 2));
    dir.Write("click.wav", qirtest::Wav16(qirtest::Tone(880, 0.1, 44100, 1, 0.5), 44100, 1));

    const std::string play = std::string("'") + QIR_PLAY + "' --headless --frames 800 ";
    for (const std::string& command :
         {std::string("'") + QASM + "' game.qasm -o game.qsc",
          play + "--input left.txt --shot 90:title.png --shot 450:message.png --shot 630:left.png "
                 "--shot 799:never.png --audio-out left.wav game.qsc",
          play + "--input right.txt --shot 340:right.png --shot 799:never.png game.qsc"}) {
        qirtest::RunResult run = qirtest::RunIn(dir, command);
        ASSERT_EQ(run.status, 0) << command << "\n" << run.err;
        EXPECT_EQ(run.err, "") << command;
    }
    EXPECT_TRUE(dir.Read("never.png").empty());  // both runs quit before their last frame
    EXPECT_FALSE(dir.Read("forest.sav").empty());

    qirplat::Pixels title = qirtest::ReadPngFile(dir / "title.png"),
                    message = qirtest::ReadPngFile(dir / "message.png"), left = qirtest::ReadPngFile(dir / "left.png"),
                    right = qirtest::ReadPngFile(dir / "right.png");
    ASSERT_EQ(title.width, 800);
    EXPECT_GT(Ink(title, 150, 140, 650, 220), 300);  // the title
    EXPECT_GT(Ink(title, 300, 310, 500, 350), 50);   // Start
    EXPECT_GT(Ink(title, 300, 380, 500, 420), 50);   // Continue
    // The message: two lines in the window; the choice's buttons above it.
    EXPECT_GT(Ink(message, 30, 426, 770, 452), 100);
    EXPECT_GT(Ink(message, 30, 454, 770, 480), 100);
    EXPECT_GT(Ink(message, 150, 270, 650, 330), 50);
    // The endings: one line each; the right way darkens the picture.
    for (const qirplat::Pixels* ending : {&left, &right}) {
        ASSERT_EQ(ending->width, 800);
        EXPECT_GT(Ink(*ending, 30, 426, 770, 452), 100);
        EXPECT_EQ(Ink(*ending, 30, 454, 770, 480), 0);
        EXPECT_EQ(Ink(*ending, 150, 270, 650, 330), 0);
    }
    EXPECT_EQ(left.At(400, 100), title.At(400, 100));
    // The sky times the colour 0x404070.
    EXPECT_NEAR(Channel(right.At(400, 100), 16), 110 * 0x40 / 255, 2);
    EXPECT_NEAR(Channel(right.At(400, 100), 8), 170 * 0x40 / 255, 2);
    EXPECT_NEAR(Channel(right.At(400, 100), 0), 240 * 0x70 / 255, 2);

    // The music and the click were heard.
    auto wav = dir.Read("left.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_NE(std::count(wav.begin() + 44, wav.end(), 0), (long)(wav.size() - 44));
}

}  // namespace
