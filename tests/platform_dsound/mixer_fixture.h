// A DirectSound device on the manual clock whose mix goes to a WAV file.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dsound.h"
#include "platform/dsound/host_dsound.h"
#include "platform/host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_capture.h"

namespace qirtest {

// Captured time counts from SetUp, not from clock zero: advancing by 100 and 1000 ms gives 48510
// frames whatever this start is.
constexpr DWORD kStartMs = 1000;
constexpr double kPi = 3.14159265358979323846;

// Derives the dependent fields so that they agree: 44100 Hz, 2 channels and 16 bits give a block
// of 4 bytes and 176400 bytes per second.
inline WAVEFORMATEX Pcm(DWORD rate, WORD channels, WORD bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = (WORD)(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// 16-bit samples of a sine (every channel the same).
inline std::vector<int16_t> Tone(double hz, DWORD rate, size_t frames, WORD channels, double amplitude) {
    // Samples are interleaved by frame. An amplitude of 1.0 peaks at 32767, so anything up to that
    // fits int16_t.
    std::vector<int16_t> s(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (WORD c = 0; c < channels; ++c)
            s[i * channels + c] = (int16_t)std::lround(amplitude * 32767.0 * std::sin(2.0 * kPi * hz * i / rate));
    return s;
}

// Tests make buffers, play them, move the clock by hand and call Finish last, then compare the
// captured frames with computed ones. Time passes only in AdvanceClock, so frame positions are
// exact.
class MixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        qirplat::UseManualClock(kStartMs);
        qirplat::SetAudioOutput(qirplat::AudioOutput::Null);
        m_Window = qirplat::CreateHostWindow();
        qirplat::SetWindowActive(m_Window, true);
        m_Wav = m_Dir / "mix.wav";
        ASSERT_TRUE(qirplat::SetAudioOutFile(m_Wav));
        ASSERT_EQ(DirectSoundCreate8(nullptr, &m_Sound, nullptr), DS_OK);
        // SetFormat below needs the priority level; at DSSCL_NORMAL it is refused.
        ASSERT_EQ(m_Sound->SetCooperativeLevel(m_Window, DSSCL_PRIORITY), DS_OK);
        DSBUFFERDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DSBCAPS_PRIMARYBUFFER;
        IDirectSoundBuffer* primary = nullptr;
        ASSERT_EQ(m_Sound->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
        WAVEFORMATEX f = Pcm(44100, 2, 16);
        ASSERT_EQ(primary->SetFormat(&f), DS_OK);
        // The format outlives this interface: a primary buffer created later reads it back.
        primary->Release();
    }
    void TearDown() override {
        // Buffers go before their device. The null check covers a SetUp that ended early.
        for (auto* b : m_Buffers) b->Release();
        if (m_Sound) m_Sound->Release();
        qirplat::CloseAudioOut();
        qirplat::DestroyHostWindow(m_Window);
        qirplat::UseRealClock();
    }

    // A secondary buffer of the default flags for sounds, kept until TearDown.
    IDirectSoundBuffer8* Make(const WAVEFORMATEX& f, DWORD bytes, DWORD flags) {
        DSBUFFERDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = flags;
        d.dwBufferBytes = bytes;
        // The descriptor's pointer is not const, hence the cast.
        d.lpwfxFormat = const_cast<WAVEFORMATEX*>(&f);
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(m_Sound->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        if (!b) return nullptr;
        IDirectSoundBuffer8* b8 = nullptr;
        EXPECT_EQ(b->QueryInterface(IID_IDirectSoundBuffer8, (void**)&b8), S_OK);
        // Only the reference from QueryInterface is kept; TearDown releases it, so tests must not.
        b->Release();
        m_Buffers.push_back(b8);
        return b8;
    }
    IDirectSoundBuffer8* MakeFilled(const WAVEFORMATEX& f, const std::vector<int16_t>& samples, DWORD flags) {
        auto* b = Make(f, (DWORD)(samples.size() * 2), flags);
        if (b) Write(b, 0, samples.data(), (DWORD)samples.size() * 2);
        return b;
    }
    static void Write(IDirectSoundBuffer8* b, DWORD offset, const void* data, DWORD bytes) {
        void *p1, *p2;
        DWORD n1, n2;
        ASSERT_EQ(b->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
        std::memcpy(p1, data, n1);
        // A second region exists only when the range wraps past the end of the buffer; it takes
        // the bytes after the first n1.
        if (n2) std::memcpy(p2, (const char*)data + n1, n2);
        ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    }
    // Ends the WAV file and reads it back.
    StereoFrames Finish() {
        // Closing completes the file, so it has to come before reading.
        EXPECT_TRUE(qirplat::CloseAudioOut());
        return ReadStereoWav(m_Wav);
    }
    // 44.1 frames per ms, rounded down: 352 ms are 15523 frames.
    static size_t Frames(DWORD ms) { return (size_t)ms * 441 / 10; }

    static constexpr DWORD kSoundFlags =
        DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_LOCSOFTWARE;
    static constexpr DWORD kFxFlags = kSoundFlags | DSBCAPS_CTRLFX;

    TempDir m_Dir;
    std::string m_Wav;
    HWND m_Window = nullptr;
    IDirectSound8* m_Sound = nullptr;
    std::vector<IDirectSoundBuffer8*> m_Buffers;
};

}  // namespace qirtest
