// Save files driven as a host drives them: qirSave and qirLoad, the load and
// save commands, the section part and what a refused file leaves alone.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file/my_file.h"
#include "file/pack_file.h"
#include "file/xor_tables.h"
#include "graphics/effect.h"
#include "graphics/image.h"
#include "graphics/layer.h"
#include "graphics/text_image.h"
#include "host/qir.h"
#include "platform/host.h"
#include "script/data.h"
#include "script/section.h"
#include "script/var.h"
#include "script/var_factory.h"
#include "script/var_ptr.h"
#include "sound/sound.h"
#include "tests/support/engine_test.h"
#include "tests/support/exec_error.h"
#include "tests/support/pack_fixture.h"
#include "tests/support/png_fixture.h"
#include "tests/support/sound_fixture.h"

namespace {

using qirtest::U8;
using Bytes = std::vector<unsigned char>;

const std::string kDamaged = "[" + U8("エラー") + "] " + U8("セーブファイルが破損しています");
const std::string kForeign = "[" + U8("エラー") + "] " + U8("このセーブファイルは現在のデータに合いません");

Bytes Png(int w, int h, int seed) {
    qirtest::PngFixture want{w, h, 2, 8, false, {}, {}, {}};
    for (int i = 0; i < w * h; ++i)
        want.samples.insert(want.samples.end(), {(uint8_t)(i * seed), (uint8_t)(i >> 2), (uint8_t)(200 - seed)});
    return qirtest::EncodePng(want);
}

// A byte of a save file as the reader sees it, changed in place.
void Patch(Bytes& file, size_t offset, unsigned char plain) { file.at(offset) = plain ^ g_XorTables[2][offset & 0xFF]; }
unsigned char Plain(const Bytes& file, size_t offset) { return file.at(offset) ^ g_XorTables[2][offset & 0xFF]; }

// Writes beyond the limit fail (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_Signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_Old);
        rlimit limit = m_Old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_Old);
        std::signal(SIGXFSZ, m_Signal);
    }

private:
    rlimit m_Old{};
    void (*m_Signal)(int);
};

class SaveFiles : public qirtest::EngineTest {
protected:
    void TearDown() override {
        if (m_Started) qirUninit();
        qirplat::SetKeyDown(qirplat::Key::LButton, false);
        EngineTest::TearDown();
    }
    void Start(const std::string& source) {
        ASSERT_TRUE(qirInit(m_Wnd, m_Dev, Script(source).c_str()));
        m_Started = true;
    }
    void Frames(int n, int ms = 16) {
        for (int i = 0; i < n; ++i) {
            qirplat::AdvanceClock(ms);
            ASSERT_TRUE(qirUpdate());
            Frame();
        }
    }
    void Click(int x, int y) {
        qirplat::SetCursorClientPos(m_Wnd, x, y);
        qirplat::SetKeyDown(qirplat::Key::LButton, true);
        Frames(1);
        qirplat::SetKeyDown(qirplat::Key::LButton, false);
        Frames(1);
    }
    std::string Path(const std::string& name) { return m_Dir / name; }
    static CVar* G(size_t i) { return g_Data.m_Globals.at(i); }
    static int32_t Int(size_t i) { return G(i)->GetInt(); }

    bool m_Started = false;
};

// Every kind of variable and object, a stack of three with references, a
// pending choice, a click wait, the message window and the fade layer.
const char* kFullGame = R"(
global int gi
global flg gf
global flo gx
global str gs
global layer bg, win, btn1, btn2, shown, top
global image pic, made, fadepic
global text msg, other
global sound bgm
global int pick
section _init
  load pic, "pic.png"
  load fadepic, "fade.png"
  create made, 16, 16
  create msg, 300, 40
  create other, 200, 30
  prop msg, speed = 2000
  prop other, speed = 2000
  prop bg, image = pic, x = 100, y = 100, z = 5
  prop win, image = msg, x = 400, y = 500
  prop btn1, x = 600, y = 100, width = 40, height = 40, color = 16711680, clickable = 1
  prop btn2, x = 700, y = 100, width = 40, height = 40, color = 255, clickable = 1
  prop shown, image = other, x = 200, y = 400, z = -3
  prop bgm, loop = 1
  load bgm, "bgm.wav"
  set gi = 1
section a
  local int ai
  local image aim
  local layer al
  set gi = 42
  set gf = 1
  set gx = 2.5
  set gs = "saved"
  set ai = 11
  load aim, "loc.png"
  prop al, image = aim, x = 300, y = 200, z = -2
  prop top, image = made, x = 50, y = 550, angle = 30
  msgwindow win, msg
  text msg, "message"
  textadd other, "abc"
  play bgm
  effect 5, 100, [], [fadepic]
  call b(&ai, &gi)
section b
  local int r1, r2
  local layer bl
  prop bl, image = pic, x = 500, y = 300, alpha = 128
  set r1 += 1
  waitnoskip 0
section c
  local int cx
  set cx = 3
  choice pick, btn1, btn2
  set cx = 4
)";

class FullGame : public SaveFiles {
protected:
    void SetUp() override {
        SaveFiles::SetUp();
        m_Dir.Write("pic.png", Png(40, 30, 3));
        m_Dir.Write("loc.png", Png(20, 20, 7));
        m_Dir.Write("fade.png", Png(30, 30, 11));
        m_Dir.Write("bgm.wav", qirtest::Wav16(qirtest::Tone(440, 0.5, 22050, 2), 22050, 2));
        Start(kFullGame);
        qirCall("a");
        Frames(60);
        qirCall("c");
        Frames(3);
        ASSERT_EQ(g_Sections.size(), 3u);
    }
};

TEST_F(FullGame, RoundTripGivesBackEveryValuePlaceAndPicture) {
    // The reveal copies each new strip of a text image once, so ink that a
    // glyph puts back into an earlier strip shows only after a whole upload,
    // as a load and a device reset make.
    qirReset();
    ASSERT_TRUE(SUCCEEDED(m_Dev->Reset(&m_Params)));
    qirRestore();
    Frames(1);
    qirplat::Pixels before = Shot();
    qirSave(Path("1.sav").c_str());
    qirLoad(Path("1.sav").c_str());
    ASSERT_TRUE(m_Boxes.empty()) << m_Boxes[0];
    Frames(1);
    EXPECT_EQ(before.argb, Shot().argb);
    EXPECT_NE(before.At(100, 100), 0xFF000000u);  // the pictures are really there

    // Saving again writes the same bytes: every stored field came back.
    qirSave(Path("2.sav").c_str());
    EXPECT_EQ(m_Dir.Read("1.sav"), m_Dir.Read("2.sav"));

    ASSERT_EQ(g_Sections.size(), 3u);
    CSection* a = g_Sections[0];
    CSection* b = g_Sections[1];
    CSection* c = g_Sections[2];
    EXPECT_STREQ(a->m_Name, "a");
    EXPECT_STREQ(b->m_Name, "b");
    EXPECT_STREQ(c->m_Name, "c");
    EXPECT_EQ(Int(0), 42);
    EXPECT_TRUE(G(1)->GetFlg());
    EXPECT_EQ(G(2)->GetFlo(), 2.5f);
    EXPECT_EQ(G(3)->GetStr(), "saved");
    EXPECT_EQ(a->m_Locals[0]->GetInt(), 12);
    // By-reference locals bind the new caller's local and the global.
    ASSERT_EQ(b->m_Locals[0]->GetType(), kTypeRef);
    EXPECT_EQ(static_cast<CVarPtr*>(b->m_Locals[0])->m_Target, a->m_Locals[0]);
    EXPECT_EQ(static_cast<CVarPtr*>(b->m_Locals[1])->m_Target, G(0));
    EXPECT_EQ(b->m_WaitUntil, 0xFFFFFFFFu);
    EXPECT_EQ(c->m_ChoiceResult, G(16));
    EXPECT_EQ(c->m_ChoiceCount, 2);
    EXPECT_EQ(c->m_Choices[0], AsLayer(G(6)));
    EXPECT_EQ(c->m_Choices[1], AsLayer(G(7)));
    EXPECT_EQ(g_Data.m_MsgWindow, AsLayer(G(5)));
    EXPECT_EQ(g_Data.m_MsgText, AsTextImage(G(13)));
    EXPECT_TRUE(g_FadeLayer->m_Visible);
    EXPECT_EQ(g_FadeLayer->m_Image[0], AsImage(G(12)));
    EXPECT_EQ(AsSound(G(15))->m_State.load(), 3);  // playing, looped
    EXPECT_TRUE(AsSound(G(15))->m_Loop);

    // The game goes on: the choice takes its click and the section continues.
    Click(700, 100);
    EXPECT_EQ(Int(16), 1);
    EXPECT_EQ(g_Sections.size(), 2u);
    EXPECT_EQ(b->m_WaitUntil, 0xFFFFFFFFu);
    b->m_Locals[0]->SetInt(99);
    EXPECT_EQ(a->m_Locals[0]->GetInt(), 99);
}

TEST_F(FullGame, RefusedFilesLeaveTheGameUntouched) {
    qirSave(Path("good.sav").c_str());
    Bytes good = m_Dir.Read("good.sav");
    Bytes badMagic = good;
    badMagic[3] = 'X';
    Bytes cut(good.begin(), good.end() - 1);
    Bytes foreign = good;
    Patch(foreign, 6, Plain(foreign, 6) ^ 0x5A);
    m_Dir.Write("magic.sav", badMagic);
    m_Dir.Write("cut.sav", cut);
    m_Dir.Write("foreign.sav", foreign);
    // 256 more bytes keep the check value: a pack path too long to be one.
    Bytes longPack = good;
    longPack.insert(longPack.begin() + 10, 256, 0);
    for (size_t i = 10; i < 10 + 256; ++i) Patch(longPack, i, 'p');
    m_Dir.Write("pack.sav", longPack);
    // Damage that the check value cannot see, found only by reading every
    // record: the last embedded picture (the text image "other", after
    // records of every kind) no PNG, and the file 256 bytes short.
    Bytes plain(good.size());
    for (size_t i = 0; i < good.size(); ++i) plain[i] = Plain(good, i);
    const Bytes signature = {0x89, 'P', 'N', 'G'};
    auto last = std::find_end(plain.begin(), plain.end(), signature.begin(), signature.end());
    ASSERT_NE(last, plain.end());
    Bytes picture = good;
    Patch(picture, (size_t)(last - plain.begin()) + 1, 'Q');
    m_Dir.Write("picture.sav", picture);
    m_Dir.Write("short.sav", Bytes(good.begin(), good.end() - 256));
    struct Case {
        const char* file;
        std::string box;
    } cases[] = {{"missing.sav", ""},    {"magic.sav", kDamaged},   {"cut.sav", kDamaged},  {"foreign.sav", kForeign},
                 {"pack.sav", kDamaged}, {"picture.sav", kDamaged}, {"short.sav", kDamaged}};

    Frames(1);
    qirplat::Pixels before = Shot();
    std::vector<CSection*> stack = g_Sections;
    std::vector<CVar*> globals = g_Data.m_Globals;
    for (const Case& c : cases) {
        m_Boxes.clear();
        EXPECT_EQ(qirtest::ErrorOf([&] { qirLoad(Path(c.file).c_str()); }), "") << c.file;
        EXPECT_EQ(m_Boxes, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box}) << c.file;
        EXPECT_EQ(g_Sections, stack) << c.file;
        EXPECT_EQ(g_Data.m_Globals, globals) << c.file;
        EXPECT_EQ(Int(0), 42) << c.file;
        Frames(1);
        EXPECT_EQ(before.argb, Shot().argb) << c.file;
    }
    // And the game is still whole: its own save is the same.
    qirSave(Path("again.sav").c_str());
    EXPECT_EQ(m_Dir.Read("again.sav"), good);
}

class SaveParts : public SaveFiles {};

TEST_F(SaveParts, TableIndicesAndTheChoiceRecord) {
    // Globals 0 to 4; the bottom section's locals are 5 to 7, the top's 8 and 9.
    Start(R"(
global layer l0
global int g1, g2
global layer l3
global int r4
section _init
section bottom
  local int x, y
  local image im
  create im, 4, 4
  call top(&y)
section top
  local int ref, k
  choice r4, l0, l3
)");
    qirCall("bottom");
    ASSERT_EQ(g_Sections.size(), 2u);
    CMyFile file;
    ASSERT_TRUE(file.Open(Path("part.bin").c_str(), "wb+"));
    std::vector<CVar*> table(g_Data.m_Globals);
    SaveSectionStack(&file, table);
    file.Close();
    ASSERT_EQ(table.size(), 10u);
    EXPECT_EQ(table[5], g_Sections[0]->m_Locals[0]);
    EXPECT_EQ(table[9], g_Sections[1]->m_Locals[1]);

    Bytes b = m_Dir.Read("part.bin");  // written plain: table 0
    // "top" with its reference local 0 marked, then the reference: index 6.
    std::string head = std::string("\x02\x00", 2) + "bottom";
    ASSERT_EQ(std::string(b.begin(), b.begin() + (long)head.size()), head);
    std::string topName = std::string("top\x01") + "0" + '\0';
    auto at = std::search(b.begin(), b.end(), topName.begin(), topName.end());
    ASSERT_NE(at, b.end());
    size_t p = (size_t)(at - b.begin()) + topName.size();
    Bytes record(b.begin() + (long)p, b.end());
    // ref (u16 6), k (u32 0), then the choice: 2, result 4, layers 0 and 3.
    Bytes expected = {6, 0, 0, 0, 0, 0, 2, 4, 0, 0, 0, 3, 0};
    ASSERT_GE(record.size(), expected.size() + 5);
    EXPECT_EQ(Bytes(record.begin(), record.begin() + (long)expected.size()), expected);
    EXPECT_EQ(record.back(), 0);  // no click wait

    // Read back above an empty stack: the same table, the reference bound anew.
    ClearSectionStack();
    CMyFile in;
    ASSERT_TRUE(in.Open(Path("part.bin").c_str(), "rb"));
    std::vector<CVar*> loaded(g_Data.m_Globals);
    ASSERT_TRUE(LoadSectionStack(&in, loaded));
    ASSERT_EQ(loaded.size(), 10u);
    ASSERT_EQ(g_Sections.size(), 2u);
    EXPECT_EQ(loaded[5], g_Sections[0]->m_Locals[0]);
    EXPECT_EQ(static_cast<CVarPtr*>(g_Sections[1]->m_Locals[0])->m_Target, g_Sections[0]->m_Locals[1]);
    EXPECT_EQ(g_Sections[1]->m_ChoiceResult, G(4));
    EXPECT_EQ(g_Sections[1]->m_Choices[1], AsLayer(G(3)));
}

TEST_F(SaveParts, EmptyStackAndAChoiceWithoutResult) {
    Start("global layer l0, l1\nsection _init\nsection s\n  choice none, l0, l1\n  waitnoskip 0\n");
    CMyFile file;
    ASSERT_TRUE(file.Open(Path("empty.bin").c_str(), "wb+"));
    std::vector<CVar*> table(g_Data.m_Globals);
    SaveSectionStack(&file, table);
    qirCall("s");
    SaveSectionStack(&file, table);
    file.Close();
    Bytes b = m_Dir.Read("empty.bin");
    // u16 0; then u16 1, "s", no choice, the position after the command, no wait.
    ASSERT_EQ(b.size(), 2u + 2u + 2u + 1u + 4u + 1u);
    EXPECT_EQ(b[0] | b[1] << 8, 0);
    EXPECT_EQ(b[6], 0);
    EXPECT_EQ(b.back(), 1);  // the click wait after it
}

TEST_F(SaveParts, LaterLocalsAreNotYetInTheTable) {
    Start(R"(
global int n
section _init
section s
  local layer before
  local image im
  local layer after
  create im, 8, 8
  prop before, image = im
  prop after, image = im
  waitnoskip 0
)");
    qirCall("s");
    qirSave(Path("s.sav").c_str());
    qirLoad(Path("s.sav").c_str());
    ASSERT_EQ(g_Sections.size(), 1u);
    CSection* s = g_Sections[0];
    EXPECT_EQ(AsLayer(s->m_Locals[0])->m_Image[0], nullptr);
    EXPECT_EQ(AsLayer(s->m_Locals[2])->m_Image[0], AsImage(s->m_Locals[1]));
    EXPECT_EQ(s->m_WaitUntil, 0xFFFFFFFFu);
}

TEST_F(SaveParts, TimedWaitGoesOnAtOnceAndASavedCommandGoesOnAfterIt) {
    Start(R"(
global int n, m
section _init
section timed
  wait 3000
  set n = 1
section saver
  savegame "here.sav"
  set m += 1
)");
    qirCall("timed");
    qirCall("saver");  // saves with timed waiting below it, then ends
    ASSERT_EQ(Int(1), 1);
    ASSERT_EQ(g_Sections.size(), 1u);
    qirLoad(Path("here.sav").c_str());
    ASSERT_EQ(g_Sections.size(), 2u);
    EXPECT_EQ(Int(1), 0);
    Frames(1);
    // The saver goes on with the command after its save and ends; the 3 s
    // wait below did not come back.
    EXPECT_EQ(Int(1), 1);
    EXPECT_EQ(Int(0), 1);
    EXPECT_TRUE(g_Sections.empty());
}

TEST_F(SaveParts, AClickEndsARestoredClickWait) {
    Start(R"(
global layer win
global text msg
global int n
section _init
  create msg, 200, 30
  prop msg, speed = 2000
  msgwindow win, msg
section s
  text msg, "a"
  wait 0
  set n = 1
)");
    qirCall("s");
    Frames(10);  // the line is shown whole; the section waits for the click
    qirSave(Path("s.sav").c_str());
    qirLoad(Path("s.sav").c_str());
    ASSERT_EQ(g_Sections.size(), 1u);
    EXPECT_EQ(g_Sections[0]->m_WaitUntil, 0xFFFFFFFFu);
    Frames(10);
    EXPECT_EQ(Int(2), 0);
    Click(10, 10);
    EXPECT_EQ(Int(2), 1);
}

TEST_F(SaveParts, SectionsThatInitStartsLieBelowTheLoadedOnes) {
    Start(R"(
global int under, over
section _init
  call base
section base
  wait 500
  set under += 1
section top
  wait 1000
  set over += 1
)");
    qirCall("top");
    qirSave(Path("s.sav").c_str());
    qirLoad(Path("s.sav").c_str());
    ASSERT_EQ(g_Sections.size(), 3u);
    CSection* fromInit = g_Sections[0];
    EXPECT_STREQ(fromInit->m_Name, "base");
    EXPECT_STREQ(g_Sections[2]->m_Name, "top");
    Frames(1);  // both loaded sections go on at once and end
    EXPECT_EQ(Int(1), 1);
    EXPECT_EQ(Int(0), 1);
    ASSERT_EQ(g_Sections.size(), 1u);
    EXPECT_EQ(g_Sections[0], fromInit);
    Frames(1, 500);
    EXPECT_EQ(Int(0), 2);
    EXPECT_TRUE(g_Sections.empty());
}

TEST_F(SaveParts, LoadCommandReplacesTheRunningSection) {
    Start(R"(
global int n
section _init
section first
  local int tag
  set n = 5
  savegame "s.sav"
  set n += 1
  loadgame "none.sav"
  set n += 10
  loadgame "s.sav"
  set n = 100
)");
    qirCall("first");
    // A missing file changes nothing: the section goes on in the next frame.
    EXPECT_EQ(Int(0), 6);
    ASSERT_EQ(g_Sections.size(), 1u);
    // Marks the running section; the save holds the tag's 0.
    g_Sections[0]->m_Locals[0]->SetInt(7);
    Frames(1);
    // The real one deletes the running section; the loaded one stands after
    // its save command.
    EXPECT_EQ(Int(0), 5);
    ASSERT_EQ(g_Sections.size(), 1u);
    EXPECT_EQ(g_Sections[0]->m_Locals[0]->GetInt(), 0);
    Frames(1);
    EXPECT_EQ(Int(0), 6);
    EXPECT_TRUE(m_Boxes.empty());
}

// Files that pass the check value but cannot be this script's state are
// found before anything is reset: the game goes on as it was.
TEST_F(SaveParts, DamagedRecordsAreReportedNeverRead) {
    Start(
        "global int n\nglobal str text\nglobal image im\nglobal layer box\nsection _init\nsection s\n"
        "  set n = 3\n  set text = \"" +
        std::string(300, 'x') +
        "\"\n  create im, 8, 8\n"
        "  prop box, x = 400, y = 300, width = 100, height = 100, color = 0xFF0000\n  waitnoskip 0\n");
    qirCall("s");
    Frames(1);
    const qirplat::Pixels before = Shot();
    ASSERT_EQ(before.At(400, 300), 0xFFFF0000u);
    qirSave(Path("s.sav").c_str());
    Bytes good = m_Dir.Read("s.sav");
    // Offsets: 10 pack path "", 11 u16 count, 13 "s", 15 choice count, 16
    // position, 20 click wait; then n, text, and im's record: kind, u32
    // length, the PNG.
    ASSERT_EQ(Plain(good, 13), 's');
    const size_t png = 21 + 4 + 301 + 1 + 4;
    ASSERT_EQ(Plain(good, png + 1), 'P');
    struct Case {
        const char* what;
        size_t offset;
        unsigned char plain;
        size_t cut;  // bytes taken off the end: 256 keep the check value
    } cases[] = {{"unknown section", 13, 'q', 0},
                 {"nine choices", 15, 9, 0},
                 {"position beyond", 19, 0x40, 0},
                 {"no PNG", png + 1, 'Q', 0},
                 {"a record longer than the file", png - 1, 0x7F, 0},
                 {"the file ends inside the data", 0, Plain(good, 0), 256}};
    const std::vector<CSection*> stack = g_Sections;
    const std::vector<CVar*> globals = g_Data.m_Globals;
    for (const Case& c : cases) {
        Bytes bad = good;
        Patch(bad, c.offset, c.plain);
        bad.resize(bad.size() - c.cut);
        m_Dir.Write("bad.sav", bad);
        m_Boxes.clear();
        EXPECT_EQ(qirtest::ErrorOf([&] { qirLoad(Path("bad.sav").c_str()); }), "") << c.what;
        EXPECT_EQ(m_Boxes, std::vector<std::string>{kDamaged}) << c.what;
        EXPECT_EQ(g_Sections, stack) << c.what;
        EXPECT_EQ(g_Data.m_Globals, globals) << c.what;
        EXPECT_EQ(Int(0), 3) << c.what;
        EXPECT_EQ(G(1)->GetStr(), std::string(300, 'x')) << c.what;
        Frames(1);
        EXPECT_EQ(Shot().argb, before.argb) << c.what;
    }
    qirSave(Path("again.sav").c_str());
    EXPECT_EQ(m_Dir.Read("again.sav"), good);
}

// Layers declared before their images are read before the images are, and
// "_init" makes none of them: the loaded game still shows the picture and
// the message window as saved.
TEST_F(SaveParts, LayersDeclaredBeforeTheirImagesShowAfterALoad) {
    m_Dir.Write("pic.png", Png(40, 30, 3));
    const char* kScript = R"(
global layer picture, window
global image pic
global text msg
section _init
section s
  load pic, "pic.png"
  create msg, 300, 40
  prop msg, speed = 2000
  prop picture, image = pic, x = 200, y = 150
  prop window, image = msg, x = 400, y = 500
  msgwindow window, msg
  text msg, "message"
  wait 0
)";
    Start(kScript);
    qirCall("s");
    Frames(30);
    // A whole upload, as the load makes, of what the reveal showed in strips.
    qirReset();
    ASSERT_TRUE(SUCCEEDED(m_Dev->Reset(&m_Params)));
    qirRestore();
    Frames(1);
    const qirplat::Pixels before = Shot();
    ASSERT_NE(before.At(200, 150), 0xFF000000u);
    qirSave(Path("s.sav").c_str());
    // Loaded in a fresh run.
    qirUninit();
    m_Started = false;
    Start(kScript);
    qirLoad(Path("s.sav").c_str());
    ASSERT_TRUE(m_Boxes.empty()) << m_Boxes[0];
    Frames(1);
    EXPECT_EQ(Shot().argb, before.argb);
}

TEST_F(SaveParts, AFailedSaveKeepsTheOldFile) {
    Start("global int n\nsection _init\n  set n = 1\n");
    qirSave(Path("s.sav").c_str());
    g_Data.m_Globals[0]->SetInt(2);
    // Every byte past the 40th fails to reach the disk.
    std::string error;
    {
        FileSizeLimit limit(40);
        error = qirtest::ErrorOf([&] { qirSave(Path("s.sav").c_str()); });
    }
    EXPECT_EQ(error, Path("s.sav") + "にセーブ失敗しました");
    EXPECT_FALSE(std::filesystem::exists(Path("s.sav.tmp")));
    qirLoad(Path("s.sav").c_str());
    EXPECT_EQ(Int(0), 1);
    EXPECT_TRUE(m_Boxes.empty());

    error = qirtest::ErrorOf([&] { qirSave(Path("no/such/folder.sav").c_str()); });
    EXPECT_EQ(error, Path("no/such/folder.sav") + "にセーブ失敗しました");

    // An open pack archive whose path the file cannot hold.
    std::string folder = Path(std::string(120, 'd') + "/" + std::string(120, 'e'));
    std::filesystem::create_directories(folder);
    std::string pack = folder + "/p.pac";
    {
        std::ofstream out(pack, std::ios::binary);
        Bytes bytes = qirtest::BuildPack(std::vector<std::pair<std::string, Bytes>>{});
        out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    }
    OpenPack(pack.c_str());
    ASSERT_STREQ(GetPackPath(), pack.c_str());
    error = qirtest::ErrorOf([&] { qirSave(Path("s.sav").c_str()); });
    OpenPack(nullptr);
    EXPECT_EQ(error, Path("s.sav") + "にセーブ失敗しました");
    qirLoad(Path("s.sav").c_str());
    EXPECT_EQ(Int(0), 1);
}

}  // namespace
