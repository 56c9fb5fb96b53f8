// The road of a message: scripts set text on the message text image, the
// worker draws it, frames reveal it, and clicks and keys complete it, end
// waits and page through the backlog. Everything runs on the manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "graphics/input.h"
#include "graphics/text_image.h"
#include "graphics/text_thread.h"
#include "script/var_factory.h"
#include "tests/support/script_test.h"
#include "tests/support/test_device.h"

namespace {

using qirplat::Key;

class MessageRoad : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        m_Device = std::make_unique<qirtest::TestDevice>();
        g_Input = CInput();
        for (Key k : {Key::LButton, Key::Enter, Key::LCtrl, Key::Z, Key::X}) qirplat::SetKeyDown(k, false);
        StartTextThread();
    }
    void TearDown() override {
        StopTextThread();
        for (Key k : {Key::LButton, Key::Enter, Key::LCtrl, Key::Z, Key::X}) qirplat::SetKeyDown(k, false);
        ScriptTest::TearDown();
        g_Data.m_MsgWindow = nullptr;
        g_Data.m_MsgText = nullptr;
        g_Data.m_Backlog.clear();
        g_Data.m_BacklogIndex = 0;
        m_Device.reset();
    }

    // One frame of 16 ms as qirUpdate runs it, with these keys down.
    void Frame(std::set<Key> down = {}) {
        for (Key k : {Key::LButton, Key::Enter, Key::LCtrl, Key::Z, Key::X}) qirplat::SetKeyDown(k, down.count(k) > 0);
        qirplat::AdvanceClock(16);
        qirplat::WaitForQuiescence();
        g_Input.Update();
        RunSections();
        UpdateTextImages();
    }
    // A press in one frame, released in the next.
    void Click(Key k = Key::LButton) {
        Frame({k});
        Frame();
    }
    CTextImage* Msg() { return g_Data.m_MsgText; }

    std::unique_ptr<qirtest::TestDevice> m_Device;
};

// globals: 0 win, 1 msg, 2 step
const char* const kRoad = R"(
global layer win
global text msg
global int step
section _init
  create msg, 400, 100
  prop msg, speed = 100
  msgwindow %WIN%, msg
section main
  textadd none, "Hello, world of text"
  set step = 1
  %WAIT% 0
  set step = 2
)";

std::string Road(const std::string& win, const std::string& wait) {
    std::string s = kRoad;
    s.replace(s.find("%WIN%"), 5, win);
    s.replace(s.find("%WAIT%"), 6, wait);
    return s;
}

TEST_F(MessageRoad, AClickCompletesTheTextAndTheNextEndsTheWait) {
    Load(Road("win", "wait"));
    qirCall("main");
    Frame();
    EXPECT_EQ(Int(2), 0);
    EXPECT_TRUE(Msg()->IsBusy());
    Frame({Key::LButton});
    EXPECT_FALSE(Msg()->IsBusy());
    EXPECT_EQ(Int(2), 1);  // completed and on to the wait in the same frame
    Frame();
    Frame();
    EXPECT_EQ(Int(2), 1);
    Frame({Key::Enter});
    EXPECT_EQ(Int(2), 2);
}

TEST_F(MessageRoad, CommandTenNeverEnds) {
    Load(Road("win", "waitnoskip"));
    qirCall("main");
    Frame();
    Click();
    EXPECT_EQ(Int(2), 1);
    for (int i = 0; i < 5; ++i) Click();
    EXPECT_EQ(Int(2), 1);
}

TEST_F(MessageRoad, WithoutAMessageWindowClicksDoNothing) {
    Load(Road("none", "wait"));
    qirCall("main");
    Frame();
    Frame({Key::LButton});
    EXPECT_TRUE(Msg()->IsBusy());
    EXPECT_EQ(Int(2), 0);
    // The text comes up at its own speed; the wait then lasts for good.
    int frames = 0;
    while (Int(2) == 0 && frames++ < 400) Frame();
    EXPECT_EQ(Int(2), 1);
    for (int i = 0; i < 5; ++i) Click();
    EXPECT_EQ(Int(2), 1);
}

TEST_F(MessageRoad, HeldCtrlCompletesFromTheUpdateAfterItWentDown) {
    Load(Road("win", "wait"));
    qirCall("main");
    Frame({Key::LCtrl});
    EXPECT_TRUE(Msg()->IsBusy());
    EXPECT_EQ(Int(2), 0);
    Frame({Key::LCtrl});
    EXPECT_EQ(Int(2), 1);
    Frame({Key::LCtrl});
    EXPECT_EQ(Int(2), 2);
}

// globals: 0 win, 1 msg, 2 i
const char* const kBacklog = R"(
global layer win
global text msg
global int i
section _init
  create msg, 400, 100
  prop msg, speed = 100000
  msgwindow win, msg
section fill
top:
  set i += 1
  textadd none, "t" + i
  if i < 100, top, done
done:
section other
  text none, "x"
  textadd msg, "y"
section idle
  waitnoskip 0
)";

TEST_F(MessageRoad, TheBacklogKeepsTheNewest99AndPages) {
    Load(kBacklog);
    qirCall("fill");
    int frames = 0;
    while (!g_Sections.empty() && frames++ < 2000) Frame({Key::LCtrl});
    ASSERT_TRUE(g_Sections.empty());
    Frame();
    ASSERT_EQ(g_Data.m_Backlog.size(), 99u);
    EXPECT_EQ(g_Data.m_Backlog.front(), "t100");
    EXPECT_EQ(g_Data.m_Backlog.back(), "t2");

    // What the message text image shows, against the text drawn alone.
    CTextImage reference;
    reference.Create(400, 100);
    reference.m_Speed = 100000;
    auto shows = [&](const std::string& text) {
        reference.Clear();
        reference.SetText(text.c_str());
        reference.Flush();
        qirplat::Pixels a, b;
        EXPECT_TRUE(qirplat::ReadSurface(Msg()->m_Surface, a));
        EXPECT_TRUE(qirplat::ReadSurface(reference.m_Surface, b));
        return !Msg()->IsBusy() && a.argb == b.argb;
    };
    // The keys are read on entering a running section.
    qirCall("idle");
    Click(Key::Z);
    EXPECT_EQ(g_Data.m_BacklogIndex, 1);
    EXPECT_TRUE(shows("t99"));
    for (int k = 0; k < 97; ++k) Click(Key::Z);
    EXPECT_EQ(g_Data.m_BacklogIndex, 98);
    EXPECT_TRUE(shows("t2"));
    Click(Key::Z);  // at the oldest: shown again
    EXPECT_EQ(g_Data.m_BacklogIndex, 98);
    EXPECT_TRUE(shows("t2"));

    Frame({Key::Z, Key::X});  // together: only Z
    Frame();
    EXPECT_EQ(g_Data.m_BacklogIndex, 98);
    Click(Key::X);
    EXPECT_EQ(g_Data.m_BacklogIndex, 97);
    Frame({Key::Z, Key::X});
    Frame();
    EXPECT_EQ(g_Data.m_BacklogIndex, 98);
    Frame({Key::Z, Key::LButton});  // a click in the same update: only the click
    Frame();
    EXPECT_EQ(g_Data.m_BacklogIndex, 0);
    EXPECT_TRUE(shows("t2"));  // the click changes nothing that is shown

    Click(Key::X);  // at the newest: shown again
    EXPECT_EQ(g_Data.m_BacklogIndex, 0);
    EXPECT_TRUE(shows("t100"));
}

TEST_F(MessageRoad, TextAndTextWithAVariableAddNothingToTheBacklog) {
    Load(kBacklog);
    qirCall("other");
    for (int k = 0; k < 10 && !g_Sections.empty(); ++k) Frame({Key::LCtrl});
    EXPECT_TRUE(g_Sections.empty());
    EXPECT_TRUE(g_Data.m_Backlog.empty());
    // Z and X with an empty backlog do nothing.
    qirCall("idle");
    const int32_t penX = Msg()->m_PenX;
    Click(Key::Z);
    Click(Key::X);
    EXPECT_EQ(g_Data.m_BacklogIndex, 0);
    EXPECT_EQ(Msg()->m_PenX, penX);
}

// globals: 0 win, 1 msg, 2 other
TEST_F(MessageRoad, ClearCreateAndPropertiesOnTextImages) {
    Load(R"(
global layer win
global text msg, other
global int n
section _init
  create msg, 300, 80
  create other, 120, 40
  msgwindow win, msg
  prop other, font = "IPAGothic", size = -24, color = 0x123456, alpha = 128, edge = 2, edgecolor = 0xABCDEF, edgealpha = 7, align = 1, spacex = 3, spacey = 4, speed = 250, #11
section write
  textadd none, "abc"
  text other, "def"
section clear
  cleartext
  cleartext other
)");
    CTextImage* other = AsTextImage(G(2));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->m_Width, 120);
    EXPECT_STREQ(other->m_LogFont.lfFaceName, "IPAGothic");
    EXPECT_EQ(other->m_LogFont.lfHeight, -24);
    EXPECT_EQ(other->m_TextColor, 0x80123456u);
    EXPECT_EQ(other->m_EdgeMode, 2);
    EXPECT_EQ(other->m_EdgeColor, 0x07ABCDEFu);
    EXPECT_EQ(other->m_Align, 1);
    EXPECT_EQ(other->m_SpaceX, 3);
    EXPECT_EQ(other->m_SpaceY, 4);
    EXPECT_EQ(other->m_Speed, 250);
    EXPECT_GT(other->m_TextMetric.tmHeight, 20);  // the font was made again

    qirCall("write");
    for (int k = 0; k < 10 && !g_Sections.empty(); ++k) Frame({Key::LCtrl});
    other->Flush();
    EXPECT_GT(Msg()->m_PenX, 1);
    EXPECT_GT(other->m_PenX, 3);
    qirCall("clear");
    EXPECT_EQ(Msg()->m_PenX, 1);
    EXPECT_EQ(other->m_PenX, 3);
    EXPECT_EQ(other->m_PenY, 4);
    qirplat::Pixels p;
    ASSERT_TRUE(qirplat::ReadSurface(other->m_Surface, p));
    EXPECT_EQ(p.argb, std::vector<uint32_t>(120 * 40, 0u));
}

}  // namespace
