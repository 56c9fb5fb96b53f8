// The bundled demo, run as a host runs it: its layout and a save and load.
#include <gtest/gtest.h>

#include <map>

#include "graphics/layer.h"
#include "host/qir.h"
#include "platform/host.h"
#include "script/data.h"
#include "tests/support/engine_test.h"

namespace {

class Demo : public qirtest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(qirInit(m_Wnd, m_Dev, QIR_DEMO_SCRIPT));
        m_Started = true;
    }
    void TearDown() override {
        if (m_Started) qirUninit();
        EngineTest::TearDown();
    }
    // Runs frames to frame `to`, clicking where the map says; 16 ms a frame.
    void RunTo(int to, const std::map<int, POINT>& clicks = {}) {
        for (; m_Frame < to; ++m_Frame) {
            auto click = clicks.find(m_Frame);
            if (click != clicks.end()) qirplat::SetCursorClientPos(m_Wnd, click->second.x, click->second.y);
            qirplat::SetKeyDown(qirplat::Key::LButton, click != clicks.end());
            ASSERT_TRUE(qirUpdate());
            Frame();
            qirplat::AdvanceClock(16);
        }
    }
    // Pixels of the rectangle that differ between two shots.
    static int Differ(const qirplat::Pixels& a, const qirplat::Pixels& b, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += a.At(x, y) != b.At(x, y);
        return n;
    }

    int m_Frame = 0;
    bool m_Started = false;
};

// The start button, then a click on the message window after each text.
const std::map<int, POINT> kToTheChoice = {{120, {400, 340}}, {280, {400, 500}}, {440, {400, 500}},
                                           {600, {400, 500}}, {760, {400, 500}}, {920, {400, 500}}};

TEST_F(Demo, MessagesStartTheirLinesAndTheChoiceLeavesThemReadable) {
    RunTo(260, kToTheChoice);
    qirplat::Pixels firstLine = Shot();
    RunTo(420, kToTheChoice);
    qirplat::Pixels twoTexts = Shot();
    // The second text begins with its own line: the first line stays as it
    // was right of its last glyph, and the rows below take the new text.
    EXPECT_EQ(Differ(firstLine, twoTexts, 340, 428, 760, 452), 0);
    EXPECT_GT(Differ(firstLine, twoTexts, 40, 456, 400, 480), 100);

    RunTo(1300, kToTheChoice);
    qirplat::Pixels choice = Shot();
    RunTo(1305, kToTheChoice);
    EXPECT_EQ(Differ(choice, Shot(), 0, 0, 800, 600), 0);  // the choice waits
    // Neither button lies on the message window: the globals bg, chara,
    // charb, win, msg, btn1, btn2 come first, in this order.
    auto rect = [](int global) {
        auto* l = static_cast<CLayer*>(g_Data.m_Globals[global]);
        return RECT{l->m_X - l->m_Width / 2, l->m_Y - l->m_Height / 2, l->m_X + l->m_Width / 2,
                    l->m_Y + l->m_Height / 2};
    };
    RECT window = rect(3);
    for (int button : {5, 6}) {
        ASSERT_TRUE(static_cast<CLayer*>(g_Data.m_Globals[button])->m_Visible);
        RECT b = rect(button);
        EXPECT_TRUE(b.bottom <= window.top || b.top >= window.bottom) << "button " << button;
    }
}

TEST_F(Demo, ALoadedGameShowsItsSceneAsSaved) {
    RunTo(580, kToTheChoice);  // the second text is shown whole
    qirplat::Pixels saved = Shot();
    std::string path = m_Dir / "demo.sav";
    qirSave(path.c_str());
    qirLoad(path.c_str());
    // _init has run again: nothing it started may draw over the scene in the
    // frames that follow.
    RunTo(m_Frame + 120);
    EXPECT_EQ(Differ(saved, Shot(), 0, 0, 800, 600), 0);
    EXPECT_TRUE(m_Boxes.empty());
}

}  // namespace
