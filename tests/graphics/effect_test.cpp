/*
 * Runs the screen effects under a hand-driven clock and checks alpha, position and visibility at
 * chosen moments. StartEffect picks an entry of g_Effects by type, hides the target layers and
 * animates working copies in their place; UpdateEffect sets the copies from the time left and
 * returns true once the effect is over. Several layers are served by a chain linked through
 * m_Next. In the formulas, d is the duration and r the time left.
 */
#include "graphics/effect.h"

#include <gtest/gtest.h>

#include <memory>

#include "graphics/layer.h"
#include "platform/host.h"
#include "script/data.h"

namespace {

// Layers are locals of each test and so are destroyed before TearDown, while the effects their
// destructor reports to still exist.
class Effects : public ::testing::Test {
protected:
    void SetUp() override {
        qirplat::UseManualClock(1000);
        InitEffects();
    }
    void TearDown() override {
        DestroyEffects();
        qirplat::UseRealClock();
    }
    static std::unique_ptr<CLayer> MakeLayer(int x, int alpha, bool visible) {
        auto l = std::make_unique<CLayer>();
        l->m_X = x;
        l->m_Y = 300;
        l->m_Width = 100;
        l->m_Height = 100;
        l->SetAlpha(0, alpha);
        l->m_Visible = visible;
        l->Update();
        return l;
    }
    // Starts an effect over the given layers (at most 8).
    static void Start(int type, int ms, std::initializer_list<CLayer*> layers,
                      std::initializer_list<CImage*> images = {}) {
        // Nine zeroed slots leave at least one null behind the eight allowed layers, and that null
        // ends the list.
        CLayer* l[9] = {};
        CImage* im[9] = {};
        int i = 0;
        for (CLayer* x : layers) l[i++] = x;
        i = 0;
        for (CImage* x : images) im[i++] = x;
        StartEffect(type, ms, l, im);
    }
    static CEfcSingle* Single(int type) { return static_cast<CEfcSingle*>(g_Effects[(size_t)type]); }
    // Alpha is the top byte of the packed colour.
    static int WorkAlpha(int type) { return (int)(Single(type)->m_Work->m_Color[0] >> 24); }
};

TEST_F(Effects, FadesFollowTheClock) {
    auto layer = MakeLayer(400, 255, true);
    Start(0, 500, {layer.get()});
    EXPECT_FALSE(layer->m_Visible);
    EXPECT_TRUE(Single(0)->m_Work->m_Visible);
    EXPECT_EQ(WorkAlpha(0), 255);  // the start state
    qirplat::AdvanceClock(250);
    EXPECT_FALSE(UpdateEffect());
    // 255 x 250 / 500 is 127.5, cut to 127.
    EXPECT_EQ(WorkAlpha(0), 127);  // A x r / d
    qirplat::AdvanceClock(250);
    EXPECT_TRUE(UpdateEffect());
    EXPECT_FALSE(Single(0)->m_Work->m_Visible);
    // A fade out leaves its target hidden; the fade in below shows it again.
    EXPECT_FALSE(layer->m_Visible);
    EXPECT_EQ(g_CurrentEffect, nullptr);

    Start(1, 500, {layer.get()});
    EXPECT_EQ(WorkAlpha(1), 0);
    qirplat::AdvanceClock(250);
    UpdateEffect();
    EXPECT_EQ(WorkAlpha(1), 127);  // (d - r) x A / d
    qirplat::AdvanceClock(250);
    EXPECT_TRUE(UpdateEffect());
    EXPECT_TRUE(layer->m_Visible);
    EXPECT_EQ((int)(layer->m_Color[0] >> 24), 255);  // the target itself never changed
}

TEST_F(Effects, SlidePositionsAndDurations) {
    auto layer = MakeLayer(500, 255, true);
    Start(3, 500, {layer.get()});
    qirplat::AdvanceClock(375);  // r = 125
    UpdateEffect();
    // Type 3 moves left by up to 800: 800 x 375 / 500 = 600.
    EXPECT_EQ(Single(3)->m_Work->m_X, 500 - 600);
    Start(4, 500, {layer.get()});
    // Type 4 starts 800 to the left and comes back; with 125 of 500 ms left it is still 800 x 125
    // / 500 = 200 away.
    EXPECT_EQ(Single(4)->m_Work->m_X, 500 - 800);
    qirplat::AdvanceClock(375);
    UpdateEffect();
    EXPECT_EQ(Single(4)->m_Work->m_X, 500 - 200);

    // 0 ms lasts 500 ms; a negative duration ends at the first update.
    Start(1, 0, {layer.get()});
    qirplat::AdvanceClock(499);
    EXPECT_FALSE(UpdateEffect());
    qirplat::AdvanceClock(1);
    EXPECT_TRUE(UpdateEffect());
    Start(1, -5, {layer.get()});
    EXPECT_TRUE(UpdateEffect());
    EXPECT_TRUE(layer->m_Visible);
}

TEST_F(Effects, LongDurationsStayExact) {
    auto layer = MakeLayer(400, 255, true);
    const int d = 10'000'000;  // products beyond 32 bits
    Start(3, d, {layer.get()});
    qirplat::AdvanceClock(d / 2);
    UpdateEffect();
    // Half of d times 800 is 4,000,000,000, more than a signed 32-bit number holds; the right
    // result is a shift of 400.
    EXPECT_EQ(Single(3)->m_Work->m_X, 400 - 400);
    Start(0, d, {layer.get()});
    qirplat::AdvanceClock(d / 2);
    UpdateEffect();
    EXPECT_EQ(WorkAlpha(0), 127);
}

TEST_F(Effects, EmptyListWorksOnTheFadeLayer) {
    Start(0, 100, {});  // a fade out with no layer fades the black layer in
    // Without layers the two fades trade places: hiding the picture means showing the black layer,
    // so type 0 runs entry 1 and type 1 runs entry 0.
    EXPECT_EQ(g_CurrentEffect, g_Effects[1]);
    qirplat::AdvanceClock(100);
    EXPECT_TRUE(UpdateEffect());
    EXPECT_TRUE(g_FadeLayer->m_Visible);
    Start(1, 100, {});  // and a fade in brings the picture back
    EXPECT_EQ(g_CurrentEffect, g_Effects[0]);
    qirplat::AdvanceClock(100);
    EXPECT_TRUE(UpdateEffect());
    EXPECT_FALSE(g_FadeLayer->m_Visible);
    Start(2, 100, {});  // a crossfade with nothing to change starts nothing
    EXPECT_EQ(g_CurrentEffect, nullptr);
    EXPECT_THROW(Start(6, 100, {}), CExecException);
    EXPECT_THROW(Start(-1, 100, {}), CExecException);
}

TEST_F(Effects, ChainsServeEveryListedLayerAndStayAllocated) {
    auto a = MakeLayer(100, 255, false), b = MakeLayer(200, 255, false), c = MakeLayer(300, 255, false);
    Start(1, 200, {a.get(), b.get(), c.get()});
    // Three layers need the table's own effect and two more linked behind it.
    CEffect* second = g_Effects[1]->m_Next;
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->m_Next, nullptr);
    qirplat::AdvanceClock(200);
    EXPECT_TRUE(UpdateEffect());
    EXPECT_TRUE(a->m_Visible && b->m_Visible && c->m_Visible);

    // Hidden again so that an idle link still working on b or c would show up below.
    a->m_Visible = b->m_Visible = c->m_Visible = false;
    Start(1, 200, {a.get()});
    EXPECT_EQ(g_Effects[1]->m_Next, second);  // kept, and idle
    EXPECT_EQ(second->m_Target, nullptr);
    EXPECT_EQ(second->m_Next->m_Target, nullptr);
    qirplat::AdvanceClock(200);
    EXPECT_TRUE(UpdateEffect());
    EXPECT_TRUE(a->m_Visible);
    EXPECT_FALSE(b->m_Visible || c->m_Visible);
}

TEST_F(Effects, CrossfadeShowsTheNewPictureInFront) {
    auto layer = MakeLayer(400, 200, true);
    Start(2, 400, {layer.get()}, {nullptr});
    auto* fx = static_cast<CEfcFeedChange*>(g_Effects[2]);
    EXPECT_TRUE(LayerLess()(fx->m_Work2, fx->m_Work));  // in front: visited first, drawn last
    qirplat::AdvanceClock(100);                         // r = 300
    UpdateEffect();
    // The old picture drops to 150 while the new one rises to 50, so the two add up to the layer's
    // own alpha of 200.
    EXPECT_EQ((int)(fx->m_Work->m_Color[0] >> 24), 200 * 300 / 400);
    EXPECT_EQ((int)(fx->m_Work2->m_Color[0] >> 24), 100 * 200 / 400);
    qirplat::AdvanceClock(300);
    EXPECT_TRUE(UpdateEffect());
    EXPECT_TRUE(layer->m_Visible);
    EXPECT_FALSE(fx->m_Work->m_Visible || fx->m_Work2->m_Visible);
}

TEST_F(Effects, ADeletedTargetIsDroppedFirst) {
    // The deleted layer first or second in the list: the other one still
    // runs to its end, and no copy of the deleted one stays on the screen.
    for (int gone : {0, 1}) {
        std::unique_ptr<CLayer> layers[2] = {MakeLayer(100, 255, false), MakeLayer(200, 255, false)};
        Start(1, 300, {layers[0].get(), layers[1].get()});
        // The chain serves the layers in list order, so the same index finds a layer and its
        // effect.
        CEffect* served[2] = {g_Effects[1], g_Effects[1]->m_Next};
        layers[gone].reset();  // its destructor tells the effects
        EXPECT_EQ(served[gone]->m_Target, nullptr) << gone;
        EXPECT_FALSE(static_cast<CEfcSingle*>(served[gone])->m_Work->m_Visible) << gone;
        qirplat::AdvanceClock(150);
        // Losing a target, even that of the first effect, must not end the chain while the other
        // still runs.
        EXPECT_FALSE(UpdateEffect()) << gone;
        // (300 - 150) x 255 / 300 is 127.5, cut to 127.
        EXPECT_EQ((int)(static_cast<CEfcSingle*>(served[1 - gone])->m_Work->m_Color[0] >> 24), 127) << gone;
        qirplat::AdvanceClock(150);
        EXPECT_TRUE(UpdateEffect()) << gone;
        EXPECT_TRUE(layers[1 - gone]->m_Visible) << gone;
        EXPECT_FALSE(static_cast<CEfcSingle*>(served[gone])->m_Work->m_Visible) << gone;
    }
}

}  // namespace
