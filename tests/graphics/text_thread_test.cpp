#include "graphics/text_thread.h"

#include <gtest/gtest.h>

#include "tests/graphics/text_fixture.h"

namespace qirtest {
namespace {

class TextThreadTest : public TextTest {
protected:
    void TearDown() override {
        StopTextThread();
        TextTest::TearDown();
    }
    // One pass every 5 ms: the worker draws, then sleeps.
    static void Passes(int n) {
        for (int i = 0; i < n; ++i) qirplat::AdvanceClock(5);
        qirplat::WaitForQuiescence();
    }
    static int Index(CTextImage* t) {
        CLockGuard lock(g_Data.m_Lock);
        return t->m_Index;
    }
};

TEST_F(TextThreadTest, OneCharacterPerImagePerPass) {
    CTextImage* a = Make(200, 100);
    CTextImage* b = Make(200, 100);
    a->SetText("あいうえお");
    b->SetText("abc");
    StartTextThread();
    qirplat::WaitForQuiescence();  // the first pass runs at once
    EXPECT_EQ(Index(a), 2);
    EXPECT_EQ(Index(b), 1);
    Passes(1);
    EXPECT_EQ(Index(a), 4);
    EXPECT_EQ(Index(b), 2);
    Passes(4);  // five characters, then the pass that finds the end
    EXPECT_TRUE(a->m_Text.empty());
    EXPECT_TRUE(b->m_Text.empty());
    EXPECT_EQ(a->m_PenX, 1 + 5 * Advance(a, "あ"));

    // Made while the worker runs: it takes part from the next pass; one
    // destroyed is never visited again.
    CTextImage* c = Make(200, 100);
    c->SetText("かき");
    m_Images.erase(m_Images.begin());
    EXPECT_EQ(g_TextImages.count(a), 0u);
    Passes(1);
    EXPECT_EQ(Index(c), 2);
}

TEST_F(TextThreadTest, StartAndStop) {
    StopTextThread();  // none running: returns at once
    EXPECT_EQ(g_TextThread, nullptr);

    CTextImage* t = Make(200, 100);
    t->SetText("あい");
    // A stop asked before the first pass ends the worker without one.
    g_TextThreadStop = true;
    g_TextThread = CreateThread(nullptr, 0, TextThreadProc, nullptr, 0, nullptr);
    WaitForSingleObject(g_TextThread, INFINITE);
    CloseHandle(g_TextThread);
    g_TextThread = nullptr;
    EXPECT_EQ(t->m_Index, 0);

    StartTextThread();
    EXPECT_FALSE(g_TextThreadStop);
    EXPECT_NE(g_TextThread, nullptr);
    qirplat::WaitForQuiescence();
    StopTextThread();  // asked while it sleeps: ends after the sleep
    EXPECT_EQ(g_TextThread, nullptr);
    EXPECT_EQ(t->m_Index, 2);
}

// The host's frame against the worker on the real clock: text set, revealed,
// completed and cleared while the worker draws. Built with
// -DQIR_SANITIZE=thread this is where races would show.
TEST_F(TextThreadTest, HostAndWorkerTogether) {
    qirplat::UseRealClock();
    CTextImage* a = Make(300, 120);
    CTextImage* b = Make(300, 120);
    a->m_Speed = 2000;
    b->m_Speed = 0;
    StartTextThread();
    for (int round = 0; round < 20; ++round) {
        a->SetText("今日は良い天気ですね。\n明日も晴れるでしょう。");
        b->SetText("abc def ghi");
        for (int frame = 0; frame < 5; ++frame) {
            UpdateTextImages();
            (void)a->IsBusy();
            Sleep(1);
        }
        if (round % 2) a->Flush();
        b->Flush();
        if (round % 3 == 0) a->Clear();
        if (round % 5 == 0) {
            a->UpdateFont();
        }
    }
    StopTextThread();
    EXPECT_FALSE(b->IsBusy());
    EXPECT_TRUE(b->Flush());
}

}  // namespace
}  // namespace qirtest
