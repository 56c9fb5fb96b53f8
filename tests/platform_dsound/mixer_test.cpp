/*
 * Drives the DirectSound mixer through its public interfaces and checks return codes, cursors,
 * events and the mixed samples. Most tests use the fixture's manual clock: they fill buffers,
 * start them, advance time and read the WAV capture back, so a sound's place in the file follows
 * from the clock. Streaming is tested with a second thread that notification events wake, and
 * whose log and written samples are both compared. The tests outside the fixture set up their own
 * device, for clock resets, the choice of output, real-time playback and concurrent locking.
 */
#include <atomic>
#include <string>
#include <thread>

#include "tests/platform_dsound/mixer_fixture.h"

using namespace qirtest;

namespace {

// Linear amplitude for a level in hundredths of a decibel: -2000 gives 0.1, and 0 gives 1.
double Gain(double mB) { return std::pow(10.0, mB / 2000.0); }

TEST_F(MixerTest, ToneOnceComesOutAtItsTimeForItsLength) {
    const auto tone = Tone(440, 44100, Frames(500), 1, 0.5);
    auto* b = MakeFilled(Pcm(44100, 1, 16), tone, kSoundFlags);
    // Play starts 100 ms into the capture, so 4410 frames of silence must come first.
    qirplat::AdvanceClock(100);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    qirplat::AdvanceClock(1000);
    DWORD status = 0;
    b->GetStatus(&status);
    // The buffer lasts 500 ms and 1000 ms have passed, so it must have stopped by itself.
    EXPECT_FALSE(status & DSBSTATUS_PLAYING);
    auto out = Finish();
    // The capture runs whether or not a buffer plays: silence before and after the tone is in the
    // file.
    ASSERT_EQ(out.size(), Frames(1100));
    const size_t start = Frames(100);
    for (size_t i = 0; i < out.size(); ++i) {
        // Outside the tone the expected value is 0. Inside it, one unit of tolerance allows for
        // rounding in the mix.
        int expected = i >= start && i < start + tone.size() ? tone[i - start] : 0;
        ASSERT_NEAR(out.left[i], expected, 1) << "frame " << i;
        ASSERT_EQ(out.left[i], out.right[i]) << "frame " << i;
    }
}

TEST_F(MixerTest, LoopedBufferWraps) {
    const auto tone = Tone(441, 44100, 4410, 2, 0.3);  // 100 ms, whole periods
    auto* b = MakeFilled(Pcm(44100, 2, 16), tone, kSoundFlags);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // A 16 ms step is 705.6 frames, so the fraction must carry over: 22 steps are 15523 frames,
    // while rounding each step down would give 15510.
    for (int i = 0; i < 22; ++i) qirplat::AdvanceClock(16);
    DWORD status = 0;
    b->GetStatus(&status);
    EXPECT_EQ(status & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), (DWORD)(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
    DWORD play = 0;
    b->GetCurrentPosition(&play, nullptr);
    // 15523 frames are three rounds of 4410 and 2293 more; at 4 bytes a frame the cursor is at
    // 9172.
    EXPECT_EQ(play, (Frames(352) % 4410) * 4);
    auto out = Finish();
    ASSERT_EQ(out.size(), Frames(352));
    for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out.left[i], tone[(i % 4410) * 2], 1) << "frame " << i;
}

// A volume and pan in hundredths of a decibel, with the linear gain expected on each side.
struct GainCase {
    LONG volume, pan;
    double left, right;
};

TEST_F(MixerTest, VolumeAndPanAttenuateInHundredthsOfADecibel) {
    // Positive pan cuts the left side and negative pan the right, on top of the volume: -1000 with
    // pan 870 leaves -1870 on the left. At -10000 the gain is 0.00001, or 0.2 for a sample of
    // 20000, so 0.0 is within the tolerance.
    const GainCase cases[] = {
        {-5000, 0, Gain(-5000), Gain(-5000)},   {0, 3700, Gain(-3700), 1.0}, {0, -3700, 1.0, Gain(-3700)},
        {-1000, 870, Gain(-1870), Gain(-1000)}, {-10000, 0, 0.0, 0.0},       {0, 10000, 0.0, 1.0},
    };
    const int16_t level = 20000;
    std::vector<int16_t> flat(4410, level);
    for (const auto& c : cases) {
        auto* b = MakeFilled(Pcm(44100, 1, 16), flat, kSoundFlags);
        ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(b->SetPan(c.pan), DS_OK);
        // Starting from 1, a value no case uses, shows up a getter that writes nothing.
        LONG v = 1, p = 1;
        b->GetVolume(&v);
        b->GetPan(&p);
        EXPECT_EQ(v, c.volume);
        EXPECT_EQ(p, c.pan);
        b->Play(0, 0, 0);
        // Each buffer lasts exactly this step, so case k fills the frames from k * 4410 on and the
        // buffers do not overlap.
        qirplat::AdvanceClock(100);
    }
    auto out = Finish();
    for (size_t k = 0; k < std::size(cases); ++k) {
        // 2000 frames into the slot, well away from both ends.
        size_t mid = k * 4410 + 2000;
        EXPECT_NEAR(out.left[mid], level * cases[k].left, 1.0) << "case " << k;
        EXPECT_NEAR(out.right[mid], level * cases[k].right, 1.0) << "case " << k;
    }
}

TEST_F(MixerTest, VolumeAndPanOutsideTheirRangesAreRefused) {
    auto* b = Make(Pcm(44100, 1, 16), 4410, kSoundFlags);
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
    // Without the control flags, even values within range are refused, and with a different code.
    auto* plain = Make(Pcm(44100, 1, 16), 4410, DSBCAPS_LOCSOFTWARE);
    EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetPan(100), DSERR_CONTROLUNAVAIL);
}

TEST_F(MixerTest, StopEventFiresOnStopAndAtTheEnd) {
    auto* looped = Make(Pcm(44100, 2, 16), 17640, kSoundFlags | DSBCAPS_CTRLPOSITIONNOTIFY);
    auto* once = Make(Pcm(44100, 2, 16), 17640, kSoundFlags | DSBCAPS_CTRLPOSITIONNOTIFY);  // 100 ms
    // Auto-reset events, initially unset: a successful wait consumes the signal, so a later wait
    // shows only a newer one.
    HANDLE stopped[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    IDirectSoundBuffer8* buffers[2] = {looped, once};
    for (int i = 0; i < 2; ++i) {
        IDirectSoundNotify* n = nullptr;
        ASSERT_EQ(buffers[i]->QueryInterface(IID_IDirectSoundNotify, (void**)&n), S_OK);
        DSBPOSITIONNOTIFY pos{DSBPN_OFFSETSTOP, stopped[i]};
        ASSERT_EQ(n->SetNotificationPositions(1, &pos), DS_OK);
        n->Release();
    }
    looped->Play(0, 0, DSBPLAY_LOOPING);
    once->Play(0, 0, 0);
    qirplat::AdvanceClock(90);
    EXPECT_EQ(WaitForSingleObject(stopped[0], 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(stopped[1], 0), WAIT_TIMEOUT);
    // Now at 110 ms, past the 100 ms length of both buffers: one has ended, while the other has
    // only wrapped, which must not count as a stop.
    qirplat::AdvanceClock(20);
    EXPECT_EQ(WaitForSingleObject(stopped[1], 0), WAIT_OBJECT_0) << "a buffer played once stops at its end";
    DWORD play = 1;
    once->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(WaitForSingleObject(stopped[0], 0), WAIT_TIMEOUT);
    ASSERT_EQ(looped->Stop(), DS_OK);
    EXPECT_EQ(WaitForSingleObject(stopped[0], 0), WAIT_OBJECT_0);
    looped->Stop();
    EXPECT_EQ(WaitForSingleObject(stopped[0], 0), WAIT_TIMEOUT) << "stopping a stopped buffer fires nothing";
    for (HANDLE h : stopped) CloseHandle(h);
}

// A stream thread as sounds run one: refills the half that is not playing
// when the cursor reaches 0 and the half, and logs what woke it.
struct Streamer {
    IDirectSoundBuffer8* buffer;
    // The index is the meaning: 0 for the cursor at the start, 1 for the half, 2 for the stop. The
    // test must register the positions in this order.
    HANDLE events[3];
    DWORD half;
    std::vector<std::pair<int, DWORD>> log;  // event, play cursor
    // Goes up with each Fill, so the output shows which call wrote the samples being heard.
    int16_t next = 1000;

    // The range starts at 0 or at the half and is one half long, so it ends at the buffer's end at
    // the latest and the first region holds all of it.
    void Fill(DWORD offset) {
        void *p1, *p2;
        DWORD n1, n2;
        ASSERT_EQ(buffer->Lock(offset, half, &p1, &n1, &p2, &n2, 0), DS_OK);
        for (DWORD i = 0; i < n1 / 2; ++i) static_cast<int16_t*>(p1)[i] = next;
        buffer->Unlock(p1, n1, p2, n2);
        next += 1000;
    }
    // Writes the first half before the first wait, then on each event fills the half that is not
    // being played. The stop event is the only way out of the loop. The log belongs to this thread
    // until it has ended.
    static DWORD WINAPI Run(LPVOID self) {
        auto* s = static_cast<Streamer*>(self);
        s->Fill(0);
        while (true) {
            DWORD r = WaitForMultipleObjects(3, s->events, FALSE, INFINITE);
            DWORD play = 0;
            // Read before filling, so the log has the cursor as it stood at the wake-up.
            s->buffer->GetCurrentPosition(&play, nullptr);
            s->log.push_back({(int)(r - WAIT_OBJECT_0), play});
            if (r == WAIT_OBJECT_0)
                s->Fill(s->half);
            else if (r == WAIT_OBJECT_0 + 1)
                s->Fill(0);
            else
                return 0;
        }
    }
};

struct NotificationCase {
    DWORD step;  // ms the clock moves at a time
    DWORD rate;  // of a 16-bit stereo buffer; at 11,025 Hz the half falls inside a frame
};

// Runs the same streaming check for each clock step and rate. A step of 1100 ms passes several
// positions in one advance, and the thread must still be served at each.
class NotificationTest : public MixerTest, public ::testing::WithParamInterface<NotificationCase> {};

TEST_P(NotificationTest, HalfAndZeroFireInOrderWhileLooping) {
    const DWORD step = GetParam().step;
    const WAVEFORMATEX f = Pcm(GetParam().rate, 2, 16);
    // One second long, as its size is the byte rate, so each half lasts 500 ms.
    auto* b = Make(f, f.nAvgBytesPerSec, kSoundFlags | DSBCAPS_CTRLPOSITIONNOTIFY);
    Streamer s{b, {}, f.nAvgBytesPerSec / 2, {}};
    for (HANDLE& e : s.events) e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    IDirectSoundNotify* n = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, (void**)&n), S_OK);
    DSBPOSITIONNOTIFY pos[3] = {{0, s.events[0]}, {s.half, s.events[1]}, {DSBPN_OFFSETSTOP, s.events[2]}};
    ASSERT_EQ(n->SetNotificationPositions(3, pos), DS_OK);
    n->Release();
    HANDLE thread = CreateThread(nullptr, 0, &Streamer::Run, &s, 0, nullptr);
    // The thread has to have written the first half before Play, or the first half second would
    // not carry 1000.
    qirplat::WaitForQuiescence();
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Both step sizes end at exactly 2200 ms, in 110 steps of 20 or 2 of 1100.
    for (DWORD t = 0; t < 2200; t += step) qirplat::AdvanceClock(step);
    // Stop sets the third event and so ends the thread; without it the wait below would never
    // return.
    b->Stop();
    // The log and the events may be touched here only after the thread is done with them.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    for (HANDLE e : s.events) CloseHandle(e);

    // The cursor moves by whole frames: the half counts as reached at the
    // first frame that starts at or after it, so the frame it falls in has
    // played before its first bytes are written again.
    const DWORD half = (s.half + f.nBlockAlign - 1) / f.nBlockAlign * f.nBlockAlign;
    // What is left of 2200 ms after two rounds: 8820 frames or byte 35280 at 44100 Hz, 2205 frames
    // or byte 8820 at 11025 Hz.
    const DWORD stop = (DWORD)((uint64_t)f.nSamplesPerSec * 2200 / 1000 % f.nSamplesPerSec) * f.nBlockAlign;
    // The positions passed at 0, 500, 1000, 1500 and 2000 ms, then the stop. At 11025 Hz the half
    // is 22050 bytes, inside a frame, and the cursor shows 22052.
    const std::vector<std::pair<int, DWORD>> expected = {{0, 0}, {1, half}, {0, 0}, {1, half}, {0, 0}, {2, stop}};
    EXPECT_EQ(s.log, expected);
    // Each half second plays what the thread wrote when the other half began.
    auto out = Finish();
    // The output has 22050 frames per half second at either buffer rate. Eight frames at each edge
    // are left out, where resampling may blend two values, and the rest is checked at every 441st
    // frame.
    for (size_t k = 0; k < 4; ++k)
        for (size_t i = k * 22050 + 8; i < (k + 1) * 22050 - 8; i += 441)
            ASSERT_EQ(out.left[i], (int16_t)(1000 * (k + 1))) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(ClockStepsAndRates, NotificationTest,
                         ::testing::Values(NotificationCase{20, 44100}, NotificationCase{1100, 44100},
                                           NotificationCase{20, 11025}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores; this
                             // gives, for example, Step20At44100.
                             return "Step" + std::to_string(info.param.step) + "At" + std::to_string(info.param.rate);
                         });

// A sound closes its events before it releases its playing buffer: the mixer
// then sets closed events, which must fail harmlessly.
TEST_F(MixerTest, ClosedNotificationEventsOfAPlayingBufferAreLeftAlone) {
    auto* b = Make(Pcm(44100, 2, 16), 17640, kSoundFlags | DSBCAPS_CTRLPOSITIONNOTIFY);
    IDirectSoundNotify* n = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, (void**)&n), S_OK);
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DSBPOSITIONNOTIFY pos[2] = {{8820, e}, {DSBPN_OFFSETSTOP, e}};
    ASSERT_EQ(n->SetNotificationPositions(2, pos), DS_OK);
    n->Release();
    b->Play(0, 0, DSBPLAY_LOOPING);
    CloseHandle(e);
    // Makes sure that the handle really is dead before the mixer gets to use it.
    EXPECT_FALSE(SetEvent(e));
    // Three rounds of the 100 ms buffer pass offset 8820 three times, and Stop then uses the stop
    // position. The test passes by getting through this.
    qirplat::AdvanceClock(300);
    b->Stop();
}

TEST_F(MixerTest, NotificationPositionsAreRefusedWhilePlaying) {
    auto* b = Make(Pcm(44100, 2, 16), 176400, kSoundFlags | DSBCAPS_CTRLPOSITIONNOTIFY);
    IDirectSoundNotify* n = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, (void**)&n), S_OK);
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DSBPOSITIONNOTIFY pos{0, e};
    b->Play(0, 0, DSBPLAY_LOOPING);
    // Positions can change only while the buffer is stopped: the same call succeeds after Stop.
    EXPECT_EQ(n->SetNotificationPositions(1, &pos), DSERR_INVALIDCALL);
    b->Stop();
    EXPECT_EQ(n->SetNotificationPositions(1, &pos), DS_OK);
    // The buffer's size is the first offset outside it; the last one inside is 176399.
    DSBPOSITIONNOTIFY outside{176400, e};
    EXPECT_EQ(n->SetNotificationPositions(1, &outside), DSERR_INVALIDPARAM);
    n->Release();
    CloseHandle(e);
    // Without the flag the buffer has no notify interface.
    auto* plain = Make(Pcm(44100, 2, 16), 176400, kSoundFlags);
    IDirectSoundNotify* none = nullptr;
    EXPECT_EQ(plain->QueryInterface(IID_IDirectSoundNotify, (void**)&none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
}

TEST_F(MixerTest, MonoAt22050IsResampledToTheMixRate) {
    const auto tone = Tone(440, 22050, 2205, 1, 0.5);  // 100 ms
    auto* b = MakeFilled(Pcm(22050, 1, 16), tone, kSoundFlags);
    b->Play(0, 0, 0);
    qirplat::AdvanceClock(200);
    auto out = Finish();
    ASSERT_EQ(out.size(), Frames(200));
    // Twice the rate gives two output frames per sample: the sample itself, then the mean of it
    // and the next one. The last sample has no successor to compare with, so the loop ends before
    // it.
    for (size_t k = 0; k + 1 < tone.size(); ++k) {
        ASSERT_NEAR(out.left[2 * k], tone[k], 1) << k;
        ASSERT_NEAR(out.left[2 * k + 1], (tone[k] + tone[k + 1]) / 2.0, 1) << k;
        ASSERT_EQ(out.left[2 * k], out.right[2 * k]);
    }
    for (size_t i = 2 * tone.size(); i < out.size(); ++i) ASSERT_EQ(out.left[i], 0) << "frame " << i;
}

TEST_F(MixerTest, EightBitStereoAndTheFrequencyControl) {
    std::vector<uint8_t> bytes(8820);
    // 8-bit PCM is unsigned with its zero at 0x80: 0xC0 is 64 steps of 128 above it, which comes
    // out as 16384.
    for (size_t i = 0; i < bytes.size(); i += 2) {
        bytes[i] = 0xC0;      // left: +0.5
        bytes[i + 1] = 0x40;  // right: -0.5
    }
    auto* b = Make(Pcm(44100, 2, 8), (DWORD)bytes.size(), kSoundFlags | DSBCAPS_CTRLFREQUENCY);
    Write(b, 0, bytes.data(), (DWORD)bytes.size());
    ASSERT_EQ(b->SetFrequency(22050), DS_OK);  // half speed: 100 ms of frames last 200 ms
    b->Play(0, 0, 0);
    qirplat::AdvanceClock(250);
    auto out = Finish();
    // 190 ms is still inside the stretched 200 ms, and 210 ms is past it.
    EXPECT_NEAR(out.left[Frames(190)], 16384, 1);
    EXPECT_NEAR(out.right[Frames(190)], -16384, 1);
    EXPECT_EQ(out.left[Frames(210)], 0);
}

// One format, size and set of flags for CreateSoundBuffer, with the code it must return.
struct FormatCase {
    const char* name;
    WAVEFORMATEX format;
    DWORD bytes;
    DWORD flags;
    HRESULT result;
};

// Takes the format by value, so a case can spoil one field of an otherwise valid one.
WAVEFORMATEX With(WAVEFORMATEX f, void (*change)(WAVEFORMATEX&)) {
    change(f);
    return f;
}

TEST_F(MixerTest, CreateSoundBufferKeepsDirectSoundsFormatAndSizeRules) {
    const DWORD fx = DSBCAPS_CTRLFX;
    // Formats the mixer does not support give DSERR_BADFORMAT, while a block size that contradicts
    // the other fields gives DSERR_INVALIDPARAM; a wrong byte rate is accepted. For effects, 26460
    // bytes (150 ms) are enough and 17640 (100 ms) are not.
    const FormatCase cases[] = {
        {"16-bit stereo", Pcm(44100, 2, 16), 4, 0, DS_OK},
        {"8-bit mono at 8000 Hz", Pcm(8000, 1, 8), 8000, 0, DS_OK},
        {"192000 Hz", Pcm(192000, 2, 16), 4096, 0, DS_OK},
        {"effects with 150 ms", Pcm(44100, 2, 16), 26460, fx, DS_OK},
        {"float samples", With(Pcm(44100, 2, 32), [](WAVEFORMATEX& f) { f.wFormatTag = 3; }), 4096, 0, DSERR_BADFORMAT},
        {"24-bit", Pcm(44100, 2, 24), 4096, 0, DSERR_BADFORMAT},
        {"three channels", Pcm(44100, 3, 16), 4096, 0, DSERR_BADFORMAT},
        {"4000 Hz", Pcm(4000, 1, 16), 4096, 0, DSERR_BADFORMAT},
        {"200000 Hz", Pcm(200000, 1, 16), 4096, 0, DSERR_BADFORMAT},
        {"wrong block align", With(Pcm(44100, 2, 16), [](WAVEFORMATEX& f) { f.nBlockAlign = 2; }), 4096, 0,
         DSERR_INVALIDPARAM},
        {"a byte rate that does not match", With(Pcm(44100, 2, 16), [](WAVEFORMATEX& f) { f.nAvgBytesPerSec = 1; }),
         4096, 0, DS_OK},
        {"below the minimum size", Pcm(8000, 1, 8), 3, 0, DSERR_INVALIDPARAM},
        {"above the maximum size", Pcm(8000, 1, 8), DSBSIZE_MAX + 1u, 0, DSERR_INVALIDPARAM},
        {"effects with 100 ms", Pcm(44100, 2, 16), 17640, fx, DSERR_BUFFERTOOSMALL},
        {"hardware mixing", Pcm(44100, 2, 16), 4096, DSBCAPS_LOCHARDWARE, DSERR_CONTROLUNAVAIL},
    };
    for (const auto& c : cases) {
        DSBUFFERDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = c.flags;
        d.dwBufferBytes = c.bytes;
        d.lpwfxFormat = const_cast<WAVEFORMATEX*>(&c.format);
        // Starts as a non-null address so that the check below can tell whether a failed call
        // cleared it.
        IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(&d);
        EXPECT_EQ(m_Sound->CreateSoundBuffer(&d, &b, nullptr), c.result) << c.name;
        EXPECT_EQ(b != nullptr, c.result == DS_OK) << c.name;
        if (b) b->Release();
    }
    // With neither a format nor the primary flag the descriptor is refused.
    DSBUFFERDESC noFormat{};
    noFormat.dwSize = sizeof noFormat;
    noFormat.dwBufferBytes = 4096;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(m_Sound->CreateSoundBuffer(&noFormat, &b, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(MixerTest, PrimaryBufferFormatRules) {
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(m_Sound->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
    IDirectSoundBuffer8* b8 = nullptr;
    EXPECT_EQ(primary->QueryInterface(IID_IDirectSoundBuffer8, (void**)&b8), E_NOINTERFACE);
    WAVEFORMATEX f{}, bad = Pcm(44100, 2, 24);
    DWORD written = 0;
    // Reads the format the fixture set through another primary buffer, since released.
    ASSERT_EQ(primary->GetFormat(&f, sizeof f, &written), DS_OK);
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(primary->SetFormat(&bad), DSERR_BADFORMAT);
    // The level drops only after the bad format was tried, so each refusal has one cause: first
    // the format, then the level.
    m_Sound->SetCooperativeLevel(m_Window, DSSCL_NORMAL);
    WAVEFORMATEX good = Pcm(22050, 2, 16);
    EXPECT_EQ(primary->SetFormat(&good), DSERR_PRIOLEVELNEEDED);
    primary->Release();
    // A primary buffer must be described without a size.
    d.dwBufferBytes = 4096;
    EXPECT_EQ(m_Sound->CreateSoundBuffer(&d, &primary, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(MixerTest, MixAtAnotherPrimaryRateStillComesOutAt44100) {
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(m_Sound->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
    // Changes the mix only: the file stays at 44100 Hz in stereo, hence the 8820 frames for 200 ms
    // below.
    WAVEFORMATEX f = Pcm(22050, 1, 16);
    ASSERT_EQ(primary->SetFormat(&f), DS_OK);
    primary->Release();
    // 4410 frames or 100 ms, with 8000 on the left and 4000 on the right, so the mono average is
    // 6000.
    std::vector<int16_t> stereo(8820);
    for (size_t i = 0; i < stereo.size(); i += 2) {
        stereo[i] = 8000;
        stereo[i + 1] = 4000;
    }
    auto* b = MakeFilled(Pcm(44100, 2, 16), stereo, kSoundFlags);
    b->Play(0, 0, 0);
    qirplat::AdvanceClock(200);
    auto out = Finish();
    ASSERT_EQ(out.size(), Frames(200));
    // A mono mix: both sides carry the average.
    EXPECT_NEAR(out.left[2000], 6000, 1);
    EXPECT_NEAR(out.right[2000], 6000, 1);
    EXPECT_EQ(out.left[Frames(150)], 0);
}

TEST_F(MixerTest, ACursorSetPastTheLastWholeFrameIsAtTheWrap) {
    // 250 frames and half of one more.
    auto* b = MakeFilled(Pcm(44100, 2, 16), std::vector<int16_t>(501, 3000), kSoundFlags);
    // Byte 1000 is where the incomplete frame starts. Only whole frames count, so the cursor goes
    // to 0.
    ASSERT_EQ(b->SetCurrentPosition(1000), DS_OK);
    DWORD play = 1;
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);
    b->Play(0, 0, 0);
    // 10 ms are 441 frames, more than the 250 whole ones, so the silence after them is captured
    // too.
    qirplat::AdvanceClock(10);
    auto out = Finish();
    ASSERT_GE(out.size(), 260u);
    for (size_t i = 0; i < 250; ++i) ASSERT_NEAR(out.left[i], 3000, 1) << "frame " << i;
    EXPECT_EQ(out.left[250], 0);
}

TEST_F(MixerTest, LockGivesTwoRegionsAcrossTheWrap) {
    auto* b = Make(Pcm(44100, 2, 16), 1000, kSoundFlags);
    void *p1, *p2;
    DWORD n1, n2;
    // Of the 400 bytes from 800 on, 200 reach the end of the 1000-byte buffer and 200 continue at
    // its start.
    ASSERT_EQ(b->Lock(800, 400, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 200u);
    EXPECT_EQ(n2, 200u);
    std::memset(p1, 0x11, n1);
    std::memset(p2, 0x22, n2);
    // Regions handed back in the wrong order are refused, and the lock stays in place for the
    // correct call after it.
    EXPECT_EQ(b->Unlock(p2, n2, p1, n1), DSERR_INVALIDPARAM);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    // The flag overrides the length of 0. A range that does not wrap leaves the second pointer
    // null.
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    ASSERT_EQ(n1, 1000u);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(p2, nullptr);
    auto* bytes = static_cast<uint8_t*>(p1);
    EXPECT_EQ(bytes[0], 0x22);
    EXPECT_EQ(bytes[199], 0x22);
    // The first byte after the wrapped region was never written and still holds the zero of a new
    // buffer.
    EXPECT_EQ(bytes[200], 0x00);
    EXPECT_EQ(bytes[800], 0x11);
    EXPECT_EQ(bytes[999], 0x11);
    b->Unlock(p1, 0, nullptr, 0);
    // Neither an offset equal to the size nor a length one byte above it is cut down to fit; both
    // fail.
    EXPECT_EQ(b->Lock(1000, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 1001, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    // From the write cursor: 10 ms ahead of the play cursor while playing.
    b->SetCurrentPosition(400);
    // With this flag the offset of 0 is not used. The buffer is stopped, so both cursors stand at
    // 400, and locking does not move them.
    ASSERT_EQ(b->Lock(0, 8, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR), DS_OK);
    b->Unlock(p1, n1, p2, n2);
    DWORD play = 0, write = 0;
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 400u);
    EXPECT_EQ(write, 400u);
}

TEST_F(MixerTest, SetFxRules) {
    auto* b = Make(Pcm(44100, 2, 16), 44100 * 4, kFxFlags);
    DSEFFECTDESC echo{sizeof(DSEFFECTDESC), 0, GUID_DSFX_STANDARD_ECHO, 0, 0};
    DSEFFECTDESC two[2] = {echo, echo};
    two[1].guidDSFXClass = IID_IDirectSoundBuffer8;  // not an effect
    // 99 is not a result code, so an entry left unwritten would show.
    DWORD codes[2] = {99, 99};
    // One unknown class fails the whole call, but each entry still gets its own code: the echo is
    // reported as present, the other as unknown.
    EXPECT_EQ(b->SetFX(2, two, codes), DSERR_INVALIDPARAM);
    EXPECT_EQ(codes[0], (DWORD)DSFXR_PRESENT);
    EXPECT_EQ(codes[1], (DWORD)DSFXR_UNKNOWN);
    ASSERT_EQ(b->SetFX(1, &echo, codes), DS_OK);
    EXPECT_EQ(codes[0], (DWORD)DSFXR_LOCSOFTWARE);
    // Removing effects takes a count of 0 together with a null array.
    EXPECT_EQ(b->SetFX(0, &echo, nullptr), DSERR_INVALIDPARAM);
    b->Play(0, 0, DSBPLAY_LOOPING);
    // Effects can change only while the buffer is neither playing nor locked; both states are
    // tried, and the same call works once they are over.
    EXPECT_EQ(b->SetFX(0, nullptr, nullptr), DSERR_INVALIDCALL);
    b->Stop();
    void *p1, *p2;
    DWORD n1, n2;
    b->Lock(0, 4, &p1, &n1, &p2, &n2, 0);
    EXPECT_EQ(b->SetFX(0, nullptr, nullptr), DSERR_INVALIDCALL);
    b->Unlock(p1, n1, p2, n2);
    EXPECT_EQ(b->SetFX(0, nullptr, nullptr), DS_OK);
    auto* plain = Make(Pcm(44100, 2, 16), 44100 * 4, kSoundFlags);
    EXPECT_EQ(plain->SetFX(1, &echo, nullptr), DSERR_CONTROLUNAVAIL);
}

// A click through the echo with its default parameters (half wet) comes back
// 500 ms later; without effects (count 0 removes them) it does not.
TEST_F(MixerTest, EchoWithDefaultsRepeatsAClickAfterHalfASecond) {
    std::vector<int16_t> click(Frames(1000), 0);
    click[0] = 16000;
    // Both buffers have the effects flag, so the echo alone makes the difference.
    auto* wet = MakeFilled(Pcm(44100, 1, 16), click, kFxFlags);
    auto* dry = MakeFilled(Pcm(44100, 1, 16), click, kFxFlags);
    DSEFFECTDESC echo{sizeof(DSEFFECTDESC), 0, GUID_DSFX_STANDARD_ECHO, 0, 0};
    ASSERT_EQ(wet->SetFX(1, &echo, nullptr), DS_OK);
    ASSERT_EQ(dry->SetFX(1, &echo, nullptr), DS_OK);
    ASSERT_EQ(dry->SetFX(0, nullptr, nullptr), DS_OK);
    wet->Play(0, 0, 0);
    // The wet buffer has the first second of the capture and the dry one the next, so they do not
    // overlap.
    qirplat::AdvanceClock(1000);
    dry->Play(0, 0, 0);
    qirplat::AdvanceClock(1000);
    auto out = Finish();
    EXPECT_NEAR(out.left[0], 8000, 1);  // half dry
    EXPECT_EQ(out.left[Frames(250)], 0);
    EXPECT_NEAR(out.left[Frames(500)], 8000, 1);
    // The dry click at full level, with nothing of the wet buffer added after its end.
    EXPECT_NEAR(out.left[Frames(1000)], 16000, 1);
    EXPECT_EQ(out.left[Frames(1500)], 0);
}

// Extra buffer flags and the window's state, with whether the sound must reach the output.
struct FocusCase {
    DWORD flags;
    bool active;
    bool heard;
};

TEST_F(MixerTest, WithoutGlobalFocusABufferIsSilentWhileTheWindowLacksTheFocus) {
    const FocusCase cases[] = {
        {0, true, true}, {0, false, false}, {DSBCAPS_GLOBALFOCUS, false, true}, {DSBCAPS_STICKYFOCUS, false, true}};
    std::vector<int16_t> flat(4410, 10000);
    for (const auto& c : cases) {
        auto* b = MakeFilled(Pcm(44100, 1, 16), flat, kSoundFlags | c.flags);
        // Set before Play, so the state holds for the whole 100 ms slot of this case.
        qirplat::SetWindowActive(m_Window, c.active);
        b->Play(0, 0, 0);
        qirplat::AdvanceClock(100);
    }
    auto out = Finish();
    for (size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(out.left[k * 4410 + 100], cases[k].heard ? 10000 : 0) << "case " << k;
}

TEST_F(MixerTest, PlayNeedsACooperativeLevel) {
    // A device of its own, since the fixture's already has a cooperative level. Creating a buffer
    // works without one; playing does not.
    IDirectSound8* other = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &other, nullptr), DS_OK);
    WAVEFORMATEX f = Pcm(44100, 1, 16);
    DSBUFFERDESC d{sizeof d, 0, 4410, 0, &f, GUID_NULL};
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(other->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    EXPECT_EQ(b->Play(0, 0, 0), DSERR_PRIOLEVELNEEDED);
    EXPECT_EQ(other->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DSERR_INVALIDPARAM);
    b->Release();
    other->Release();
}

// A new manual run sets the clock back while a device is still alive: the
// output counts from the new time instead of mixing the wrapped difference.
TEST(MixerOutput, ManualClockSetBackRestartsTheCount) {
    TempDir dir;
    qirplat::UseManualClock(5000);
    qirplat::SetAudioOutput(qirplat::AudioOutput::Null);
    ASSERT_TRUE(qirplat::SetAudioOutFile(dir / "a.wav"));
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    qirplat::AdvanceClock(10);
    qirplat::UseManualClock(1000);
    qirplat::AdvanceClock(10);
    qirplat::AdvanceClock(10);
    ds->Release();
    ASSERT_TRUE(qirplat::CloseAudioOut());
    // 882 frames are 20 ms, though the clock was advanced by 10 ms three times: one step does not
    // count across the set-back. A wrapped 32-bit difference would have been weeks of sound.
    EXPECT_EQ(ReadStereoWav(dir / "a.wav").size(), 882u);
    qirplat::UseRealClock();
}

// A machine without sound still mixes: the null output takes over.
TEST(MixerOutput, WithoutAnAudioDeviceTheNullOutputRuns) {
    // SDL cannot open a driver of this name, so the automatic choice has to fall back.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    qirplat::SetAudioOutput(qirplat::AudioOutput::Auto);
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    EXPECT_EQ(qirplat::GetActiveAudioOutput(), qirplat::AudioOutput::Null);
    ds->Release();
    // The output lives only as long as a device does: releasing the last one ends it.
    EXPECT_EQ(qirplat::GetActiveAudioOutput(), qirplat::AudioOutput::None);
    // The variable belongs to the process and would otherwise reach later tests.
    unsetenv("SDL_AUDIODRIVER");
}

// SDL's own driver without hardware runs the real-time path: the SDL output
// pulls the mix, the cursor moves in real time and the WAV file records it.
TEST(MixerOutput, SdlOutputPlaysInRealTime) {
    TempDir dir;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    qirplat::SetAudioOutput(qirplat::AudioOutput::Sdl);
    HWND w = qirplat::CreateHostWindow();
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    ASSERT_EQ(qirplat::GetActiveAudioOutput(), qirplat::AudioOutput::Sdl);
    ASSERT_TRUE(qirplat::SetAudioOutFile(dir / "sdl.wav"));
    ds->SetCooperativeLevel(w, DSSCL_PRIORITY);
    WAVEFORMATEX f = Pcm(44100, 2, 16);
    // One second, looped below, so sound does not run out however late this thread wakes.
    DSBUFFERDESC d{sizeof d, 0, f.nAvgBytesPerSec, 0, &f, GUID_NULL};
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    void *p1, *p2;
    DWORD n1, n2;
    b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
    for (DWORD i = 0; i < n1 / 2; ++i) static_cast<int16_t*>(p1)[i] = 3000;
    b->Unlock(p1, n1, p2, n2);
    b->Play(0, 0, DSBPLAY_LOOPING);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    DWORD play = 0;
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_GT(play, 0u);
    b->Release();
    ds->Release();
    ASSERT_TRUE(qirplat::CloseAudioOut());
    EXPECT_EQ(qirplat::GetActiveAudioOutput(), qirplat::AudioOutput::None);
    auto out = ReadStereoWav(dir / "sdl.wav");
    // An 8-bit step is 256 in 16-bit samples, so 3000 lands on 2816 or 3072, at most 184 away,
    // while silence is not counted.
    size_t loud = 0;
    // The primary buffer kept DirectSound's default 8-bit mix: 3000 comes out on 8-bit steps.
    for (size_t i = 0; i < out.size(); ++i) loud += std::abs(out.left[i] - 3000) < 258;
    // 100 ms of sound out of the 300 ms slept, which leaves room for a slow start.
    EXPECT_GT(loud, 4410u);
    qirplat::DestroyHostWindow(w);
    unsetenv("SDL_AUDIODRIVER");
}

// Stream threads lock and unlock while the host plays and stops, with the
// real clock and the null output mixing on its own thread (run under TSan).
TEST(MixerThreads, LockUnlockOnOneThreadWhilePlayingOnAnother) {
    qirplat::SetAudioOutput(qirplat::AudioOutput::Null);
    HWND w = qirplat::CreateHostWindow();
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    ds->SetCooperativeLevel(w, DSSCL_PRIORITY);
    EXPECT_EQ(qirplat::GetActiveAudioOutput(), qirplat::AudioOutput::Null);
    WAVEFORMATEX f = Pcm(44100, 2, 16);
    DSBUFFERDESC d{sizeof d, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, f.nAvgBytesPerSec / 10, 0, &f, GUID_NULL};
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    // Shared by both threads, hence atomic. The filler counts its failures, and the test's own
    // thread checks them after the join.
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread filler([&] {
        while (!done) {
            void *p1, *p2;
            DWORD n1, n2;
            // Locks the whole buffer starting at the write cursor, so it usually comes in two
            // regions. Filling the first is enough, as the content is not checked, but Unlock
            // needs both.
            if (b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR | DSBLOCK_ENTIREBUFFER) != DS_OK) {
                ++failures;
                continue;
            }
            std::memset(p1, 0x10, n1);
            if (b->Unlock(p1, n1, p2, n2) != DS_OK) ++failures;
        }
    });
    // Two rounds of three loop and the third plays once. Volume runs from 0 to -900 and pan from 0
    // to 600, both within range.
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(b->Play(0, 0, i % 3 ? DSBPLAY_LOOPING : 0), DS_OK);
        b->SetVolume(-(i % 10) * 100);
        b->SetPan((i % 7) * 100);
        DWORD play;
        b->GetCurrentPosition(&play, nullptr);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        b->Stop();
    }
    // The filler uses the buffer until it sees this flag, so it must be joined before the buffer
    // is released.
    done = true;
    filler.join();
    EXPECT_EQ(failures, 0);
    b->Release();
    ds->Release();
    EXPECT_EQ(qirplat::GetActiveAudioOutput(), qirplat::AudioOutput::None);
    qirplat::DestroyHostWindow(w);
}

}  // namespace
