// Start-up, the frame, the device reset pair and shut-down, driven as a host
// drives them, on the software device and the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/effect.h"
#include "graphics/text_image.h"
#include "host/qir.h"
#include "platform/d3d9.h"
#include "platform/d3d9/host_d3d9.h"
#include "platform/host.h"
#include "script/data.h"
#include "script/section.h"
#include "script/var.h"
#include "tests/support/engine_test.h"
#include "tests/support/png_fixture.h"

namespace {

using qirtest::U8;

class Lifecycle : public qirtest::EngineTest {};

TEST_F(Lifecycle, StartsAndStopsRepeatedly) {
    std::string path = Script(
        "global layer l\nglobal image im\nglobal text t\nglobal sound s\n"
        "section _init\n  create im, 64, 64\n  create t, 200, 50\n  prop l, image = im\n  call main\n"
        "section main\n  text t, \"abc\"\n  wait 0\n");
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(qirInit(m_Wnd, m_Dev, path.c_str())) << i;
        EXPECT_EQ(g_Sections.size(), 1u);
        for (int f = 0; f < 3; ++f) {
            ASSERT_TRUE(qirUpdate());
            Frame();
            qirplat::AdvanceClock(16);
        }
        qirUninit();
        EXPECT_EQ(g_Sections.size(), 0u);
        for (CVar* v : g_Data.m_Globals) EXPECT_EQ(v, nullptr);  // the vector keeps its length
    }
    EXPECT_TRUE(m_Boxes.empty());
}

TEST_F(Lifecycle, MissingScriptFailsWithItsMessage) {
    EXPECT_FALSE(qirInit(m_Wnd, m_Dev, (m_Dir / "none.qsc").c_str()));
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_EQ(m_Boxes[0].rfind(U8("[実行時エラー] "), 0), 0u) << m_Boxes[0];
    EXPECT_NE(m_Boxes[0].find(U8("はオープンできません")), std::string::npos) << m_Boxes[0];
    qirUninit();
}

TEST_F(Lifecycle, RunTimeErrorInAFrameShowsItAndAsksTheHostToEnd) {
    ASSERT_TRUE(qirInit(m_Wnd, m_Dev,
                        Script("section _init\n  call main\nsection main\n  wait 20\n  switch -1, a\na:\n").c_str()));
    EXPECT_TRUE(qirUpdate());
    EXPECT_FALSE(QuitPosted());
    qirplat::AdvanceClock(20);
    EXPECT_FALSE(qirUpdate());
    EXPECT_TRUE(QuitPosted());
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_EQ(m_Boxes[0], U8("[実行時エラー] @swでジャンプできません 数値:-1"));
    qirUninit();
}

TEST_F(Lifecycle, CallAndChangeByName) {
    ASSERT_TRUE(qirInit(m_Wnd, m_Dev,
                        Script("global int n\nsection _init\n  call main\nsection main\n  wait 0\n"
                               "section once\n  set n += 1\n  return\n")
                            .c_str()));
    ASSERT_EQ(g_Sections.size(), 1u);
    qirCall("nothing");
    EXPECT_EQ(g_Sections.size(), 1u);
    qirCall("once");  // ends in its first run: the stack is as it was
    EXPECT_EQ(g_Sections.size(), 1u);
    EXPECT_EQ(g_Data.m_Globals[0]->GetInt(), 1);
    qirChange("nothing");  // empties the stack and starts nothing
    EXPECT_EQ(g_Sections.size(), 0u);
    EXPECT_TRUE(qirUpdate());
    qirUninit();
}

TEST_F(Lifecycle, DeviceResetCycleKeepsThePicture) {
    qirtest::PngFixture want{40, 30, 2, 8, false, {}, {}, {}};
    for (int i = 0; i < 40 * 30; ++i) want.samples.insert(want.samples.end(), {(uint8_t)i, (uint8_t)(i >> 2), 200});
    m_Dir.Write("pic.png", qirtest::EncodePng(want));
    ASSERT_TRUE(qirInit(m_Wnd, m_Dev,
                        Script("global layer a, b\nglobal image file, made\n"
                               "section _init\n  load file, \"pic.png\"\n  create made, 16, 16\n"
                               "  prop a, x = 100, y = 100, image = file\n  prop b, x = 300, y = 100, image = made\n")
                            .c_str()));
    ASSERT_TRUE(qirUpdate());
    Frame();
    qirplat::Pixels before, after;
    ASSERT_TRUE(qirplat::ReadFrontBuffer(m_Dev, before));
    // The device refuses a reset while the pages live; after qirReset it resets.
    EXPECT_TRUE(FAILED(m_Dev->Reset(&m_Params)));
    qirReset();
    ASSERT_TRUE(SUCCEEDED(m_Dev->Reset(&m_Params)));
    qirRestore();
    ASSERT_TRUE(qirUpdate());
    Frame();
    ASSERT_TRUE(qirplat::ReadFrontBuffer(m_Dev, after));
    EXPECT_EQ(before.argb, after.argb);
    EXPECT_NE(before.At(100, 100), 0xFF000000u);  // the picture is really there
    qirUninit();
}

// An effect's working layers show the same images as the real ones: a reset
// in the middle of each kind of effect leaves the next frame as it was.
TEST_F(Lifecycle, DeviceResetDuringAnEffectKeepsItsPicture) {
    qirtest::PngFixture want{40, 30, 2, 8, false, {}, {}, {}};
    for (int i = 0; i < 40 * 30; ++i) want.samples.insert(want.samples.end(), {(uint8_t)i, (uint8_t)(i >> 2), 200});
    m_Dir.Write("pic.png", qirtest::EncodePng(want));
    for (int type = 0; type < 6; ++type) {
        ASSERT_TRUE(qirInit(m_Wnd, m_Dev,
                            Script("global layer a\nglobal image file\nglobal text t\n"
                                   "section _init\n  load file, \"pic.png\"\n  create t, 200, 40\n  prop t, speed = 0\n"
                                   "  prop a, x = 300, y = 200, image = file\n  call main\n"
                                   "section main\n  text t, \"abcdef\"\n  wait 1\n  effect " +
                                   std::to_string(type) + ", 1000, [a], [t]\n  wait 0\n")
                                .c_str()));
        // The reset comes while the copy is on the screen: a slide in reaches it late.
        for (int f = 0; f < (type == 4 ? 9 : 4); ++f) {
            ASSERT_TRUE(qirUpdate());
            Frame();
            qirplat::AdvanceClock(100);
        }
        ASSERT_TRUE(qirUpdate());
        Frame();
        const qirplat::Pixels before = Shot();
        ASSERT_NE(g_CurrentEffect, nullptr) << type;
        EXPECT_NE(std::count(before.argb.begin(), before.argb.end(), 0xFF000000u), (long)before.argb.size()) << type;
        qirReset();
        ASSERT_TRUE(SUCCEEDED(m_Dev->Reset(&m_Params))) << type;
        qirRestore();
        ASSERT_TRUE(qirUpdate());
        Frame();
        EXPECT_EQ(before.argb, Shot().argb) << type;
        qirUninit();
    }
}

TEST_F(Lifecycle, WhileAnEffectRunsTextRevealsButSectionsAndButtonsWait) {
    ASSERT_TRUE(
        qirInit(m_Wnd, m_Dev,
                Script("global layer l, button\nglobal text t\nglobal int n, hits\n"
                       "section _init\n  create t, 400, 40\n  prop t, speed = 100\n  prop l, image = t\n"
                       "  prop button, x = 100, y = 100, width = 50, height = 50, clickable = 1, label = \"hit\"\n"
                       "  call main\n"
                       "section main\n  text t, \"あいうえおかきくけこ\"\n  effect 1, 500, [l], []\n  set n = 1\n"
                       "  effect 1, -5, [l], []\n  set n = 2\n  wait 0\n"
                       "section hit\n  set hits += 1\n")
                    .c_str()));
    auto* text = static_cast<CTextImage*>(g_Data.m_Globals[2]);
    ASSERT_TRUE(qirUpdate());  // the effect starts
    Frame();
    int reveal = text->m_RevealX;
    qirplat::SetCursorClientPos(m_Wnd, 100, 100);
    for (int f = 0; f < 10; ++f) {
        qirplat::SetKeyDown(qirplat::Key::LButton, f % 2 == 0);
        qirplat::AdvanceClock(40);
        ASSERT_TRUE(qirUpdate());
        Frame();
    }
    qirplat::SetKeyDown(qirplat::Key::LButton, false);
    EXPECT_EQ(g_Data.m_Globals[3]->GetInt(), 0);  // the section waits
    EXPECT_EQ(g_Data.m_Globals[4]->GetInt(), 0);  // no button reacts
    EXPECT_GT(text->m_RevealX, reveal);           // but the text comes on
    qirplat::AdvanceClock(100);
    ASSERT_TRUE(qirUpdate());  // the effect ends, and the section goes on in this frame
    EXPECT_EQ(g_Data.m_Globals[3]->GetInt(), 1);
    qirplat::AdvanceClock(16);
    ASSERT_TRUE(qirUpdate());  // a negative duration ends at its first update
    EXPECT_EQ(g_Data.m_Globals[3]->GetInt(), 2);
    qirUninit();
}

}  // namespace
