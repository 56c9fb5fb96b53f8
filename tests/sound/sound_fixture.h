// Sounds on a DirectSound device of the manual clock whose mix goes to a WAV
// file, with the engine's globals pointing at it and message boxes recorded.
#pragma once

#include <string>
#include <vector>

#include "host/globals.h"
#include "sound/sound.h"
#include "tests/platform_dsound/mixer_fixture.h"
#include "tests/support/sound_fixture.h"

class SoundTest : public qirtest::MixerTest {
protected:
    void SetUp() override {
        MixerTest::SetUp();
        g_DirectSound = m_Sound;
        g_hWnd = m_Window;
        qirplat::SetMessageBoxSink([this](HWND owner, const std::string& text, const std::string& caption, UINT type) {
            m_Boxes.push_back(caption + "|" + text);
            EXPECT_EQ(owner, m_Window);
            EXPECT_EQ(type, MB_ICONERROR);
            return 1;
        });
    }
    void TearDown() override {
        qirplat::SetMessageBoxSink(nullptr);
        g_DirectSound = nullptr;
        g_hWnd = nullptr;
        MixerTest::TearDown();
    }

    // A 44100 Hz 16-bit stereo WAV file whose frame i holds i modulo 32768 on
    // the left and i / 32768 on the right, so the mix tells which frame played.
    std::string PositionWav(const std::string& name, size_t frames) {
        std::vector<int16_t> s(frames * 2);
        for (size_t i = 0; i < frames; ++i) {
            s[2 * i] = (int16_t)(i % 32768);
            s[2 * i + 1] = (int16_t)(i / 32768);
        }
        m_Dir.Write(name, qirtest::Wav16(s, 44100, 2));
        return m_Dir / name;
    }
    // The source frame that each output frame played (within one), -1 for silence.
    static std::vector<long> Positions(const qirtest::StereoFrames& f) {
        std::vector<long> p(f.size());
        for (size_t i = 0; i < f.size(); ++i)
            p[i] = f.left[i] == 0 && f.right[i] == 0 ? -1 : (long)f.right[i] * 32768 + f.left[i];
        return p;
    }
    static bool Playing(CSound& s) {
        DWORD status = 0;
        s.m_Buffer->GetStatus(&status);
        return (status & DSBSTATUS_PLAYING) != 0;
    }

    std::vector<std::string> m_Boxes;
};
