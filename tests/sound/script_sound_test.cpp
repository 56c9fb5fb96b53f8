/*
 * Runs an assembled script that loads, plays, pauses and stops a sound, and compares the mix with
 * the source frames expected in each span. Each pass runs the sections and then advances the
 * manual clock by 10 ms, so the script's waits map onto exact places in the mix.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "script/data.h"
#include "script/section.h"
#include "script/var_factory.h"
#include "tests/sound/sound_fixture.h"
#include "tests/support/qasm_helper.h"

namespace {

using namespace qirtest;

class SoundScript : public SoundTest {
protected:
    void TearDown() override {
        // The globals own the script's sound, so they go while the device is still there.
        ClearSectionStack();
        for (CVar*& v : g_Data.m_Globals) delete v;
        g_Data.m_Globals.clear();
        SoundTest::TearDown();
    }
};

TEST_F(SoundScript, PlaysPausesAndStopsThroughItsCommands) {
    // 0.4 s, frame i holding i on both sides.
    std::vector<int16_t> ramp(17640 * 2);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = (int16_t)(i / 2);
    m_Dir.Write("ramp.wav", Wav16(ramp, 44100, 2));
    g_Data.LoadScript(AssembleScript(m_Dir, R"(
global sound s
global int n
section _init
  call main
section main
  load s, "ramp.wav"
  load n, "ramp.wav"
  prop s, loop = 1, pan = -100
  play s
  play n
  waitnoskip 500
  pause s
  waitnoskip 250
  play s
  waitnoskip 250
  stop s
  waitnoskip 250
  play s
  waitnoskip 250
  stop s
)")
                          .c_str());
    CSound* s = AsSound(g_Data.m_Globals.at(0));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->m_Buffer, nullptr);
    EXPECT_TRUE(s->m_Loop);
    // 160 passes of 10 ms cover the script's 1500 ms and 100 ms of silence after it.
    for (int frame = 0; frame < 160; ++frame) {
        RunSections();
        qirplat::AdvanceClock(10);
    }
    EXPECT_TRUE(g_Sections.empty());
    EXPECT_EQ(s->m_State, 1);
    StereoFrames f = Finish();
    ASSERT_GE(f.size(), Frames(1600));

    struct Span {
        DWORD from, to;  // ms
        long start;      // source frame at `from`, -1 for silence
    } spans[] = {{0, 500, 0},      {500, 750, -1},  {750, 1000, (long)Frames(500)},
                 {1000, 1250, -1}, {1250, 1500, 0}, {1500, 1600, -1}};
    for (const Span& span : spans) {
        for (size_t i = Frames(span.from) + 1; i < Frames(span.to); i += 53) {
            // Going on after the pause starts at frame 22050, which is 4410 in the second round of
            // 17640.
            long want = span.start < 0 ? 0 : (span.start + (long)(i - Frames(span.from))) % 17640;
            ASSERT_NEAR(f.left[i], want, 1) << "frame " << i;
            ASSERT_NEAR(f.right[i], 0, 1) << "panned left, frame " << i;
        }
    }
}

}  // namespace
