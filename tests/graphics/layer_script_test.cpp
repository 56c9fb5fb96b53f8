// Layers driven by scripts: the property command, buttons and choices.
#include <gtest/gtest.h>

#include "graphics/image.h"
#include "graphics/input.h"
#include "graphics/layer.h"
#include "host/globals.h"
#include "platform/host.h"
#include "script/var_factory.h"
#include "tests/support/script_test.h"
#include "tests/support/test_device.h"

namespace {

// Runs scripts whose buttons and choices react to simulated clicks. The base fixture loads the
// script, and g_Input is replaced so that no key state carries over from the test before.
class LayerScripts : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        g_Input = CInput();
    }
    void TearDown() override {
        qirplat::SetKeyDown(qirplat::Key::LButton, false);
        ScriptTest::TearDown();
    }
    // One frame as the engine's update runs it.
    void Frame(int x, int y, bool down) {
        // The host state has to be set before Update samples it. UpdateLayers comes next and lets
        // labelled buttons use up the press; RunSections then continues waiting sections, so a
        // choice sees only a press that no button took.
        qirplat::SetCursorClientPos(g_hWnd, x, y);
        qirplat::SetKeyDown(qirplat::Key::LButton, down);
        g_Input.Update();
        UpdateLayers();
        RunSections();
    }
    // Globals are numbered in the order the script declares them, counting all types: after two
    // layers, the first int is number 2.
    static CLayer* L(size_t i) { return AsLayer(G(i)); }

    qirtest::TestDevice m_Device;
};

TEST_F(LayerScripts, PropertyCommandAppliesEveryCodeThenUpdates) {
    Load(R"(
global layer a, b
global image im
section _init
  create im, 40, 30
  prop a, clickable = 2, visible = 0, x = 100, y = -50, z = 3, width = 11, height = 9, angle = 370, color = -1, alpha = 300, #11, hovercolor = 1193046, hoveralpha = 128, #14, #15, #16, #99, label = "go"
  prop b, width = 11, height = 9, image = im, x = 10
)");
    CLayer* a = L(0);
    EXPECT_EQ(a->m_Clickable, 2);
    EXPECT_FALSE(a->m_Visible);
    EXPECT_EQ(a->m_X, 100);
    EXPECT_EQ(a->m_Y, -50);
    EXPECT_EQ(a->m_Z, 3);
    EXPECT_EQ(a->m_Width, 11);
    EXPECT_EQ(a->m_Height, 9);
    // 370 is reduced by a full turn to 10.
    EXPECT_EQ(a->m_Angle, 10);
    // Alpha 300 keeps only its low byte, 300 - 256 = 44 = 0x2C, above the FFFFFF from colour -1.
    EXPECT_EQ(a->m_Color[0], 0x2CFFFFFFu);
    // 1193046 is 0x123456 and 128 is 0x80.
    EXPECT_EQ(a->m_Color[1], 0x80123456u);
    EXPECT_EQ(a->m_Vertex[2].diffuse, 0x2CFFFFFFu);
    EXPECT_STREQ(a->m_Label, "go");
    EXPECT_EQ(*g_Layers.rbegin(), a);  // z 3: behind b

    CLayer* b = L(1);
    EXPECT_EQ(b->m_Image[0], AsImage(G(2)));
    EXPECT_EQ(b->m_Width, 40);  // the image's size wins over codes 5 and 6
    EXPECT_EQ(b->m_Height, 30);
    // The left edge is 10 - 40 / 2 = -10, and the bottom edge 0 + 30 / 2 = 15.
    EXPECT_EQ(b->m_Vertex[0].x, -10.0f);
    EXPECT_EQ(b->m_Vertex[2].y, 15.0f);
}

TEST_F(LayerScripts, NoImageKeepsTheSizeAndCodesAfterAnUnknownOneStillCount) {
    Load(R"(
global layer a
global image im
section _init
  create im, 40, 30
  prop a, image = im
  prop a, image = none, #200, width = 6
)");
    EXPECT_EQ(L(0)->m_Image[0], nullptr);
    // Taking the image away leaves 40 x 30 in place; the later width then counts, as no image
    // overrides it.
    EXPECT_EQ(L(0)->m_Width, 6);
    EXPECT_EQ(L(0)->m_Height, 30);
}

TEST_F(LayerScripts, FrontMostLabelledButtonTakesAHeldClickOnce) {
    Load(R"(
global layer front, back
global int f, b
section _init
  prop front, clickable = 1, x = 100, y = 100, width = 50, height = 50, hovercolor = 65280, label = "onfront"
  prop back, clickable = 1, z = 1, x = 100, y = 100, width = 50, height = 50, hovercolor = 255, label = "onback"
  return
section onfront
  set f += 1
section onback
  set b += 1
)");
    // Only the first of the six frames reads as a press, and front, at z 0, uses it up before back
    // at z 1 is asked.
    for (int frame = 0; frame < 6; ++frame) Frame(100, 100, true);
    EXPECT_EQ(Int(2), 1);
    EXPECT_EQ(Int(3), 0);
    EXPECT_EQ(L(0)->m_Vertex[0].diffuse, 0xFF00FF00u);  // both show their hover colour
    EXPECT_EQ(L(1)->m_Vertex[0].diffuse, 0xFF0000FFu);
    // A frame with the button up is needed before the next one can count as a new press.
    Frame(100, 100, false);
    Frame(100, 100, true);
    EXPECT_EQ(Int(2), 2);
    Frame(10, 10, false);
    EXPECT_EQ(L(0)->m_Vertex[0].diffuse, 0xFFFFFFFFu);
}

TEST_F(LayerScripts, EmptyLabelLeavesThePressToAChoiceOfAHiddenLayer) {
    Load(R"(
global layer button, hidden, other, back
global int r, calls
section _init
  set r = -1
  prop button, clickable = 1, x = 100, y = 100, width = 50, height = 50
  prop hidden, visible = 0, x = 100, y = 100, width = 20, height = 20
  prop other, x = 300, y = 300, width = 20, height = 20
  prop back, clickable = 1, z = 5, x = 100, y = 100, width = 50, height = 50, label = "behind"
  return
section behind
  set calls += 1
section ask
  choice r, other, hidden
  set r += 10
)");
    qirCall("ask");
    // This press hits neither listed layer, so the section stays at its choice and the += 10 after
    // it does not run.
    Frame(0, 0, true);
    EXPECT_EQ(Int(4), -1);
    Frame(0, 0, false);
    Frame(100, 100, true);
    EXPECT_EQ(Int(5), 1);   // the labelled button behind took it first...
    EXPECT_EQ(Int(4), -1);  // ...so the choice did not
    // No longer a button, the layer behind leaves the next press to the choice.
    L(3)->m_Clickable = 0;
    Frame(100, 100, false);
    Frame(100, 100, true);
    // hidden is listed second, so the choice stores 1, and the section goes on to add 10.
    EXPECT_EQ(Int(4), 11);
}

TEST_F(LayerScripts, SectionCalledFromTheHoverPassMayChangeTheLayers) {
    Load(R"(
global layer front, back, third
global int n
section _init
  prop front, clickable = 1, x = 100, y = 100, width = 50, height = 50, label = "shuffle"
  prop back, clickable = 1, z = 1, x = 100, y = 100, width = 50, height = 50, hovercolor = 255
  prop third, clickable = 1, z = 2, x = 100, y = 100, width = 50, height = 50, label = "shuffle"
  return
section shuffle
  local layer tmpa, tmpb
  prop tmpa, z = 1
  prop back, z = -5
  set n += 1
)");
    // The press on front runs shuffle in the middle of UpdateLayers. The section adds two layers,
    // moves back to another depth and drops its own layers again, all while the pass is going
    // through the set.
    EXPECT_EQ(ErrorOf([&] { Frame(100, 100, true); }), "");
    // third has the same label, but the press was already used up by front.
    EXPECT_EQ(Int(3), 1);
    EXPECT_EQ(g_Layers.size(), 3u);  // the section's own layers are gone again
    EXPECT_EQ(*g_Layers.begin(), L(1));
    Frame(100, 100, true);
    EXPECT_EQ(L(1)->m_Vertex[0].diffuse, 0xFF0000FFu);
    EXPECT_EQ(Int(3), 1);
}

TEST_F(LayerScripts, FirstListedChoiceWinsAndNineAreRefused) {
    Load(R"(
global layer a, b
global int r
section _init
  set r = -1
  prop a, x = 100, y = 100, width = 50, height = 50
  prop b, z = -1, x = 100, y = 100, width = 50, height = 50
  return
section ask
  choice r, a, b
section many
  choice r, a, a, a, a, a, a, a, a, a
)");
    qirCall("ask");
    Frame(100, 100, true);
    EXPECT_EQ(Int(2), 0);  // b lies in front, but a is listed first
    EXPECT_EQ(ErrorOf([] { qirCall("many"); }), "選択肢が多すぎます 9");
}

}  // namespace
