/*
 * Plays WAV and Ogg files through CSound on the manual clock and compares the recorded mix with
 * the source frames that should be in it. A playing test gives its commands between AdvanceClock
 * calls, calls Finish, and then finds a moment in the mix by Frames(ms). PositionWav makes samples
 * tell their own frame number, so a gap, skip or repeat shows as a wrong number. Sounds under ten
 * seconds sit whole in their buffer, longer ones are refilled by a stream thread, and the
 * parameterized tests hold both to the same behaviour. The rest check buffer properties, refusals
 * and the saved form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "file/my_file.h"
#include "sound/ogg_file.h"
#include "tests/sound/sound_fixture.h"

namespace {

using namespace qirtest;

TEST_F(SoundTest, HeldWholeUnderTenSecondsElseStreamed) {
    // At 8000 Hz with 2 bytes a frame, ten seconds are 80000 frames and 1200 frames are just 150
    // ms. The flags differ in two bits: 0x100 is set for the streamed buffer alone, 0x200 is
    // missing from those under 150 ms.
    struct Case {
        size_t frames;
        bool streamed;
        DWORD flags;
    } cases[] = {
        {(size_t)(9.99 * 8000), false, 0x102C8u},
        {10 * 8000, true, 0x103C8u},
        // Under the 150 ms that effects need, a buffer without them.
        {1200, false, 0x102C8u},
        {1199, false, 0x100C8u},
        {8, false, 0x100C8u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        m_Dir.Write("a.wav", Wav16(std::vector<int16_t>(c.frames, 100), 8000, 1));
        CSound s;
        ASSERT_TRUE(s.Open((m_Dir / "a.wav").c_str()));
        EXPECT_EQ(s.m_State, 1);
        DSBCAPS caps{};
        caps.dwSize = sizeof caps;
        ASSERT_EQ(s.m_Buffer->GetCaps(&caps), DS_OK);
        // A streamed buffer holds one second, a whole one exactly the data.
        EXPECT_EQ(caps.dwBufferBytes, c.streamed ? 16000u : c.frames * 2);
        EXPECT_EQ(caps.dwFlags, c.flags);
        s.SetEffect(6);  // changes nothing on a buffer without effects
        EXPECT_EQ(s.m_Reader != nullptr, c.streamed);
        EXPECT_EQ(s.m_Thread != nullptr, c.streamed);
        EXPECT_STREQ(s.m_Name, (m_Dir / "a.wav").c_str());
    }
    EXPECT_TRUE(m_Boxes.empty());
}

TEST_F(SoundTest, VolumeAndPanInHundredthsOfADecibel) {
    m_Dir.Write("a.wav", Wav16(Tone(440, 0.5, 44100, 1), 44100, 1));
    CSound s;
    ASSERT_TRUE(s.Open((m_Dir / "a.wav").c_str()));
    // The percentage is clamped to 0..100, then turned into (v - 100) x 100: 50 gives -5000, and
    // 150 counts as 100.
    for (auto [v, expect] : {std::pair{150, 0}, {100, 0}, {50, -5000}, {1, -9900}, {0, -10000}, {-5, -10000}}) {
        s.SetVolume(v);
        // No case expects 1, so a getter that fails to write shows up.
        LONG got = 1;
        s.m_Buffer->GetVolume(&got);
        EXPECT_EQ(got, expect) << "volume " << v;
    }
    for (auto [p, expect] :
         {std::pair{-150, -10000}, {-100, -10000}, {-1, -100}, {37, 3700}, {100, 10000}, {200, 10000}}) {
        s.SetPan(p);
        LONG got = 1;
        s.m_Buffer->GetPan(&got);
        EXPECT_EQ(got, expect) << "pan " << p;
    }
}

TEST_F(SoundTest, EffectZeroRemovesAndNineOnChangeNothing) {
    // Three plays of the same tone, 300 ms each: dry; gargle then none;
    // gargle then an index past the table.
    m_Dir.Write("a.wav", Wav16(Tone(440, 0.5, 44100, 2), 44100, 2));
    CSound s;
    ASSERT_TRUE(s.Open((m_Dir / "a.wav").c_str()));
    // Stop goes back to the first frame, so the three segments play the same source and differ by
    // effects alone.
    auto play = [&] {
        s.Play();
        qirplat::AdvanceClock(300);
        s.Stop();
    };
    play();
    s.SetEffect(6);
    s.SetEffect(0);
    play();
    s.SetEffect(6);
    // These must leave the gargle on: the last segment differs from the dry one.
    for (int i : {9, 100, 255}) s.SetEffect(i);
    play();
    StereoFrames f = Finish();
    const size_t n = Frames(300);
    ASSERT_GE(f.size(), 3 * n);
    auto segment = [&](int k) { return std::vector<int16_t>(f.left.begin() + k * n, f.left.begin() + (k + 1) * n); };
    EXPECT_EQ(segment(1), segment(0));
    EXPECT_NE(segment(2), segment(0));
}

TEST_F(SoundTest, RefusedWithoutAMessage) {
    // Both files hold good WAV data, so it is the extension alone, matched by case, that has them
    // refused.
    m_Dir.Write("a.WAV", Wav16(Tone(440, 0.5, 44100, 1), 44100, 1));
    m_Dir.Write("a.mp3", Wav16(Tone(440, 0.5, 44100, 1), 44100, 1));
    m_Dir.Write("bad.wav", Bytes(100, 'x'));
    m_Dir.Write("silent.wav", Riff({Chunk("fmt ", Bytes(16, 0)), Chunk("data", Bytes(400, 0))}));  // 0 bytes a second
    // 264 characters before the directory is added, past the 260 of MAX_PATH; no such file is
    // written.
    std::string longName = m_Dir / (std::string(260, 'n') + ".wav");
    for (std::string path : {m_Dir / "a.WAV", m_Dir / "a.mp3", m_Dir / "missing.wav", m_Dir / "bad.wav",
                             m_Dir / "silent.wav", longName, std::string("noextension")}) {
        SCOPED_TRACE(path);
        CSound s;
        EXPECT_FALSE(s.Open(path.c_str()));
        EXPECT_EQ(s.m_Buffer, nullptr);
        EXPECT_EQ(s.m_Reader, nullptr);
        // Silent, and harmless.
        s.SetLoop(true);
        s.Play();
        s.SetVolume(50);
        s.SetPan(10);
        s.SetEffect(3);
        s.Pause();
        s.Stop();
    }
    EXPECT_TRUE(m_Boxes.empty());
    Finish();
}

TEST_F(SoundTest, FormatTheDeviceRefusesShowsTheBufferMessage) {
    // Three channels with a consistent byte rate pass the reader's checks, so the refusal comes
    // from the device when the buffer is created. It shows one message, and m_Name stays set.
    m_Dir.Write("a.wav", Riff({Chunk("fmt ", FormatBody(3, 44100, 16)), Chunk("data", Bytes(44100 * 6, 0))}));
    CSound s;
    EXPECT_FALSE(s.Open((m_Dir / "a.wav").c_str()));
    EXPECT_EQ(s.m_Buffer, nullptr);
    EXPECT_EQ(s.m_Reader, nullptr);
    EXPECT_STREQ(s.m_Name, (m_Dir / "a.wav").c_str());
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_EQ(m_Boxes[0], "Error|" + qirplat::Cp932ToUtf8("サウンドバッファ作成に失敗"));
    s.Play();
}

TEST_F(SoundTest, TruncatedWholeSoundFillsTheRestFromTheStart) {
    std::vector<int16_t> s(8820 * 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = (int16_t)(1000 + i / 2);
    Bytes file = Wav16(s, 44100, 2);
    // The header still counts 8820 frames, so the buffer has that size. Reading runs out after
    // 6820 of them, and the fill goes on from the file's start: buffer frame 6820 holds source
    // frame 0, and 8819 holds 1999.
    file.resize(file.size() - 4 * 2000);  // the last 2000 frames are missing
    m_Dir.Write("a.wav", file);
    CSound snd;
    ASSERT_TRUE(snd.Open((m_Dir / "a.wav").c_str()));
    void *p1, *p2;
    DWORD n1, n2;
    ASSERT_EQ(snd.m_Buffer->Lock(0, 8820 * 4, &p1, &n1, &p2, &n2, 0), DS_OK);
    auto* frames = static_cast<int16_t*>(p1);
    EXPECT_EQ(frames[2 * 6819], 1000 + 6819);
    EXPECT_EQ(frames[2 * 6820], 1000);
    EXPECT_EQ(frames[2 * 8819], 1000 + 1999);
    snd.m_Buffer->Unlock(p1, n1, p2, n2);
}

// Plays looped or once for a while and reads back which source frames played.
struct PlayCase {
    const char* name;
    double seconds;  // of the sound
};

class PlaySound : public SoundTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(PlaySound, PauseThenPlayGoesOnStopThenPlayStartsOver) {
    const size_t frames = (size_t)(GetParam().seconds * 44100);
    CSound s;
    ASSERT_TRUE(s.Open(PositionWav("a.wav", frames).c_str()));
    s.SetLoop(true);
    s.Play();
    // m_State is 3 while a looped play runs, 2 when paused and 1 when stopped.
    EXPECT_EQ(s.m_State, 3);
    qirplat::AdvanceClock(2300);  // to 2300
    s.Pause();
    EXPECT_EQ(s.m_State, 2);
    qirplat::AdvanceClock(400);  // 2700
    s.Play();
    qirplat::AdvanceClock(1300);  // 4000
    s.Stop();
    EXPECT_EQ(s.m_State, 1);
    qirplat::AdvanceClock(200);  // 4200
    s.Play();
    qirplat::AdvanceClock(1500);  // 5700
    std::vector<long> p = Positions(Finish());
    ASSERT_GE(p.size(), Frames(5700));

    // Within one frame, and a looped whole sound wraps.
    auto near = [&](long got, long want) {
        // A wanted 0 passes unchecked: frame 0 is silent and reads as -1, and one frame early at
        // the wrap is the last frame, far off in number.
        want %= (long)frames;
        return want == 0 || std::labs(got - want) <= 1;
    };
    for (size_t i = 1; i < Frames(2300); i += 997) EXPECT_PRED2(near, p[i], (long)i) << i;
    for (size_t i = Frames(2300); i < Frames(2700); i += 97) EXPECT_EQ(p[i], -1) << "paused at " << i;
    // The 400 ms of pause are taken off: the output at 2700 ms must carry on with the source at
    // 2300 ms.
    for (size_t i = Frames(2700); i < Frames(4000); i += 997) EXPECT_PRED2(near, p[i], (long)(i - Frames(400))) << i;
    for (size_t i = Frames(4000); i < Frames(4200); i += 97) EXPECT_EQ(p[i], -1) << "stopped at " << i;
    // From the first frame again, the refilled second half included.
    for (size_t i = Frames(4200) + 1; i < Frames(5700); i += 997)
        EXPECT_PRED2(near, p[i], (long)(i - Frames(4200))) << i;
}

TEST_F(SoundTest, PausedJustWhereARefillBeganGoesOnWithoutASkip) {
    // At the start, the half and the wrap of the streamed one-second buffer.
    DWORD start = 0;
    std::vector<std::pair<DWORD, DWORD>> spans;  // where in the mix each began, how long it played (ms)
    // Each round lasts at + 1500 ms, so the rounds begin at 0, 1500 and 3500 ms of the mix.
    for (DWORD at : {0u, 500u, 1000u}) {
        SCOPED_TRACE(at);
        CSound s;
        ASSERT_TRUE(s.Open(PositionWav("a.wav", (size_t)(10.5 * 44100)).c_str()));
        ASSERT_NE(s.m_Thread, nullptr);
        s.SetLoop(true);
        s.Play();
        qirplat::AdvanceClock(at);
        // No clock passes between the two calls, so the mix must count on without a gap. A second
        // refill of the same half here would put later data under the cursor and skip ahead.
        s.Pause();
        s.Play();
        qirplat::AdvanceClock(1500);
        s.Stop();
        spans.push_back({start, at + 1500});
        start += at + 1500;
    }
    std::vector<long> p = Positions(Finish());
    ASSERT_GE(p.size(), Frames(start));
    for (auto [from, length] : spans)
        for (size_t i = 1; i < Frames(length); i += 499)
            ASSERT_NEAR(p[Frames(from) + i], (long)i, 1) << from << " ms + frame " << i;
}

TEST_P(PlaySound, PlayedOnceEndsAtTheEndOfTheData) {
    const size_t frames = (size_t)(GetParam().seconds * 44100);
    CSound s;
    ASSERT_TRUE(s.Open(PositionWav("a.wav", frames).c_str()));
    s.Play();
    // A play that is not looped leaves m_State at 1, the same as a stopped sound; the buffer's
    // status tells whether it runs.
    EXPECT_EQ(s.m_State, 1);
    // 1500 ms more than the sound is longer than the streamed buffer's one second, so leftovers
    // played again would be caught.
    const DWORD total = (DWORD)(GetParam().seconds * 1000) + 1500;
    qirplat::AdvanceClock(total);
    EXPECT_FALSE(Playing(s));
    std::vector<long> p = Positions(Finish());
    ASSERT_GE(p.size(), Frames(total));
    for (size_t i = 1; i < frames; i += 4999) EXPECT_EQ(std::labs(p[i] - (long)i) <= 1, true) << i;
    EXPECT_NEAR(p[frames - 1], (long)frames - 1, 1);
    for (size_t i = frames; i < Frames(total); i += 97) ASSERT_EQ(p[i], -1) << "after the end at " << i;

    // Played again, it starts from its first frame.
    s.Play();
    EXPECT_TRUE(Playing(s));
}

TEST_P(PlaySound, PlayedLoopedWrapsWithoutAGap) {
    const size_t frames = (size_t)(GetParam().seconds * 44100);
    CSound s;
    ASSERT_TRUE(s.Open(PositionWav("a.wav", frames).c_str()));
    s.SetLoop(true);
    s.Play();
    qirplat::AdvanceClock((DWORD)(GetParam().seconds * 1000) + 1000);
    // Looping was fixed when the play began.
    s.SetLoop(false);
    qirplat::AdvanceClock(100);
    EXPECT_TRUE(Playing(s));
    std::vector<long> p = Positions(Finish());
    ASSERT_GT(p.size(), frames + 44100);
    for (size_t i = frames - 3; i < frames + 3; ++i) {
        long want = (long)(i % frames);
        if (want == 0) continue;  // frame 0 is silent
        EXPECT_NEAR(p[i], want, 1) << i;
    }
    for (size_t i = frames + 1; i < frames + 44100; i += 499) {
        if (i % frames == 0) continue;  // frame 0 is silent
        EXPECT_NEAR(p[i], (long)(i % frames), 1) << i;
    }
}

// 0.05 s is under the 150 ms for effects, 3 s is held whole, and 10.5 s is streamed and ends
// halfway through the one-second buffer.
INSTANTIATE_TEST_SUITE_P(WholeAndStreamed, PlaySound,
                         ::testing::Values(PlayCase{"click", 0.05}, PlayCase{"whole", 3.0}, PlayCase{"streamed", 10.5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundTest, StreamedOggPlaysItsDecodedSamplesAndWraps) {
    m_Dir.Write("a.ogg", EncodeOgg(Tone(330, 10.5, 44100, 2, 0.4), 44100, 2));
    std::vector<int16_t> decoded;
    {
        COggFile r;
        ASSERT_TRUE(r.Open((m_Dir / "a.ogg").c_str()));
        // m_DataBytes counts bytes, two to a sample. This separate decoding is the reference for
        // the mix.
        decoded.resize(r.m_DataBytes / 2);
        ASSERT_EQ(r.Read(decoded.data(), r.m_DataBytes), (int)r.m_DataBytes);
    }
    const size_t frames = decoded.size() / 2;
    CSound s;
    ASSERT_TRUE(s.Open((m_Dir / "a.ogg").c_str()));
    ASSERT_NE(s.m_Thread, nullptr);
    s.SetLoop(true);
    s.Play();
    qirplat::AdvanceClock(12000);
    StereoFrames f = Finish();
    ASSERT_GE(f.size(), frames + 44100);
    // The mix scales by 32767 / 32768.
    auto mixed = [](int16_t v) { return (int16_t)std::lrint(v / 32768.0 * 32767.0); };
    for (size_t i = 0; i < frames + 44100; ++i) {
        size_t src = i % frames;
        ASSERT_NEAR(f.left[i], mixed(decoded[2 * src]), 1) << "frame " << i;
        ASSERT_NEAR(f.right[i], mixed(decoded[2 * src + 1]), 1) << "frame " << i;
    }
}

TEST_F(SoundTest, OpeningAnotherFileEndsTheStreamFirst) {
    CSound s;
    ASSERT_TRUE(s.Open(PositionWav("long.wav", 11 * 44100).c_str()));
    s.SetLoop(true);
    s.Play();
    // Past the first second, so the buffer has been refilled and has wrapped before the second
    // Open.
    qirplat::AdvanceClock(1700);
    HANDLE oldThread = s.m_Thread;
    ASSERT_NE(oldThread, nullptr);
    // PositionWav holds 0 to 32767 on the left, so -7 can only come from the new sound.
    m_Dir.Write("short.wav", Wav16(std::vector<int16_t>(44100 * 2, -7), 44100, 2));
    ASSERT_TRUE(s.Open((m_Dir / "short.wav").c_str()));
    EXPECT_EQ(s.m_Thread, nullptr);
    EXPECT_EQ(s.m_Reader, nullptr);
    s.Play();
    qirplat::AdvanceClock(500);
    StereoFrames f = Finish();
    ASSERT_GE(f.size(), Frames(2200));
    // The old sound is gone from the mix at once; the new one plays alone.
    for (size_t i = Frames(1700); i < Frames(2200); i += 37) ASSERT_EQ(f.left[i], -7) << i;
}

TEST_F(SoundTest, SaveFormAndLoad) {
    struct Case {
        bool loop;
        bool play;
        // First the loop flag, then 1 only if a looped play runs: a sound played once is saved as
        // not playing.
        Bytes tail;  // after the name
        bool playsAfterLoad;
    } cases[] = {{true, true, {1, 1}, true}, {false, true, {0, 0}, false}, {true, false, {1, 0}, false}};
    const std::string path = PositionWav("a.wav", 44100);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop " << c.loop << " play " << c.play);
        CSound s;
        ASSERT_TRUE(s.Open(path.c_str()));
        s.SetLoop(c.loop);
        if (c.play) s.Play();
        // Moves a playing sound's cursor off 0, so that position 0 after Load shows that the place
        // is not restored.
        qirplat::AdvanceClock(300);
        std::vector<CVar*> table;
        CMyFile out;
        ASSERT_TRUE(out.Open((m_Dir / "save.bin").c_str(), "wb"));
        s.Save(&out, table);
        out.Close();
        Bytes expect(path.begin(), path.end());
        expect.push_back(0);
        expect.insert(expect.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(m_Dir.Read("save.bin"), expect);

        CSound loaded;
        CMyFile in;
        ASSERT_TRUE(in.Open((m_Dir / "save.bin").c_str(), "rb"));
        loaded.Load(&in, table);
        ASSERT_NE(loaded.m_Buffer, nullptr);
        EXPECT_EQ(loaded.m_Loop, c.loop);
        EXPECT_EQ(Playing(loaded), c.playsAfterLoad);
        DWORD pos = 1;
        loaded.m_Buffer->GetCurrentPosition(&pos, nullptr);
        EXPECT_EQ(pos, 0u) << "from the first sample";
    }
    // A name that no longer opens leaves a silent sound.
    m_Dir.Write("gone.bin", Bytes{'x', '.', 'w', 'a', 'v', 0, 1, 1});
    CSound gone;
    CMyFile in;
    ASSERT_TRUE(in.Open((m_Dir / "gone.bin").c_str(), "rb"));
    std::vector<CVar*> table;
    // The flags are read although the open fails: m_Loop is set, and there is nothing to play.
    gone.Load(&in, table);
    EXPECT_EQ(gone.m_Buffer, nullptr);
    EXPECT_TRUE(gone.m_Loop);
    EXPECT_EQ(gone.GetType(), 7);
}

}  // namespace
