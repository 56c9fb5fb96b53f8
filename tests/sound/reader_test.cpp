/*
 * Checks the WAV and Ogg Vorbis readers through the Open, Read, Seek and Tell they share, on files
 * that the tests mostly build themselves. For WAV, a table of chunk layouts tells whether a file
 * opens and where its data lies; for Ogg, the decoded length is held against the one announced at
 * Open. Both readers are then run on entries inside a pack, where positions count from the entry's
 * start. A reader that refuses a file must be left with no open file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "file/pack_file.h"
#include "sound/ogg_file.h"
#include "sound/wave_file.h"
#include "tests/support/pack_fixture.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qirtest;

// The step of 7 runs through all 256 byte values before it repeats, so neighbours differ and a
// shifted or missing piece shows. Byte 36 is 253, byte 37 wraps to 4.
Bytes Pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (unsigned char)(i * 7 + 1);
    return b;
}

// Ends at the first Read that returns 0 or less, so an error looks like the end of the data and
// shows as a short result.
Bytes ReadAll(CSoundFile& r, unsigned ask = 4096) {
    Bytes out;
    std::vector<unsigned char> buf(ask);
    int n;
    while ((n = r.Read(buf.data(), ask)) > 0) out.insert(out.end(), buf.begin(), buf.begin() + n);
    return out;
}

struct WaveCase {
    const char* name;
    Bytes file;
    bool opens;
    uint32_t dataStart;
    uint32_t dataBytes;
    Bytes delivered;
};

// A format chunk with little-endian fields of the body overwritten: at 4 the
// rate and at 8 the byte rate (4 bytes each), at 12 the block size (2 bytes).
Bytes BadFormat(Bytes body, std::vector<std::pair<size_t, uint32_t>> fields) {
    // Values go in low byte first: 0x40000001 at 4 becomes 01 00 00 40. That rate times a block
    // size of 4 is 0x100000004, which cut to 32 bits is 4, just the byte rate that the case
    // claims; a check done in 32 bits would let it pass.
    for (auto [at, value] : fields)
        for (size_t i = 0; i < (at == 12 ? 2u : 4u); ++i) body[at + i] = (unsigned char)(value >> (8 * i));
    return Chunk("fmt ", body);
}

std::vector<WaveCase> WaveCases() {
    const Bytes data = Pattern(300);
    const Bytes fmt = Chunk("fmt ", FormatBody(2, 44100, 16));
    Bytes truncated = Riff({fmt, Chunk("data", data)});
    // The headers go on announcing 300 bytes after the cut, so m_DataBytes stays 300 while reads
    // deliver 200.
    truncated.resize(truncated.size() - 100);
    // The format chunk's id is not looked at, and its bytes past 18 are skipped.
    Bytes fmtExtra = Chunk("xxxx", FormatBody(2, 44100, 16, {2, 0, 9, 9}));
    // Data starts after 12 bytes of RIFF header, 8 + 16 of format chunk and 8 of data header: 44.
    // A fact chunk of 4 bytes adds 12, the LIST of 5 bytes adds 8 + 5 + 1 pad = 14, and four more
    // format bytes make 48.
    return {
        {"plain", Riff({fmt, Chunk("data", data)}), true, 44, 300, data},
        {"fact", Riff({fmt, Chunk("fact", {1, 2, 3, 4}), Chunk("data", data)}), true, 56, 300, data},
        // Odd size: its pad byte is skipped too.
        {"list", Riff({fmt, Chunk("LIST", Bytes(5, 'L')), Chunk("data", data)}), true, 58, 300, data},
        {"fact and list", Riff({fmt, Chunk("fact", {1, 2, 3, 4}), Chunk("LIST", Bytes(8, 'L')), Chunk("data", data)}),
         true, 72, 300, data},
        {"chunks after data", Riff({fmt, Chunk("data", data), Chunk("LIST", Bytes(40, 'L'))}), true, 44, 300, data},
        {"format with extension", Riff({fmtExtra, Chunk("data", data)}), true, 48, 300, data},
        {"truncated", truncated, true, 44, 300, Bytes(data.begin(), data.end() - 100)},
        {"no data chunk", Riff({fmt, Chunk("LIST", Bytes(8, 'L'))}), false, 0, 0, {}},
        {"not RIFF",
         [&] {
             Bytes b = Riff({fmt, Chunk("data", data)});
             b[0] = 'X';
             return b;
         }(),
         false,
         0,
         0,
         {}},
        {"not WAVE",
         [&] {
             Bytes b = Riff({fmt, Chunk("data", data)});
             b[8] = 'X';
             return b;
         }(),
         false,
         0,
         0,
         {}},
        {"empty file", {}, false, 0, 0, {}},
        // A format whose byte rate, block size, rate and channels disagree is
        // refused: the sound's buffers are sized from it.
        {"byte rate too high",
         Riff({BadFormat(FormatBody(2, 44100, 16), {{8, 0x10000000}}), Chunk("data", data)}),
         false,
         0,
         0,
         {}},
        {"block size wrong",
         Riff({BadFormat(FormatBody(2, 44100, 16), {{12, 2}}), Chunk("data", data)}),
         false,
         0,
         0,
         {}},
        {"no channels", Riff({Chunk("fmt ", FormatBody(0, 44100, 16)), Chunk("data", data)}), false, 0, 0, {}},
        {"no bits", Riff({Chunk("fmt ", FormatBody(2, 44100, 0)), Chunk("data", data)}), false, 0, 0, {}},
        {"byte rate beyond 32 bits",
         Riff({BadFormat(FormatBody(2, 44100, 16), {{4, 0x40000001}, {8, 4}}), Chunk("data", data)}),
         false,
         0,
         0,
         {}},
        {"rate zero", Riff({Chunk("fmt ", FormatBody(1, 0, 8)), Chunk("data", data)}), false, 0, 0, {}},
    };
}

TEST(WaveFile, ChunkLayouts) {
    TempDir dir;
    for (const WaveCase& c : WaveCases()) {
        SCOPED_TRACE(c.name);
        dir.Write("a.wav", c.file);
        CWaveFile r;
        ASSERT_EQ(r.Open((dir / "a.wav").c_str()), c.opens);
        if (!c.opens) {
            EXPECT_EQ(r.m_File, nullptr);
            continue;
        }
        EXPECT_EQ(r.m_DataStart, c.dataStart);
        EXPECT_EQ(r.m_DataBytes, c.dataBytes);
        EXPECT_EQ(r.m_Format.wFormatTag, 1);
        EXPECT_EQ(r.m_Format.nChannels, 2);
        EXPECT_EQ(r.m_Format.nSamplesPerSec, 44100u);
        EXPECT_EQ(r.m_Format.nAvgBytesPerSec, 176400u);
        EXPECT_EQ(r.m_Format.nBlockAlign, 4);
        EXPECT_EQ(r.m_Format.wBitsPerSample, 16);
        EXPECT_EQ(r.m_Format.cbSize, 0);
        EXPECT_EQ(ReadAll(r, 64), c.delivered);
    }
}

TEST(WaveFile, MissingFileAndSeekToStart) {
    TempDir dir;
    CWaveFile missing;
    EXPECT_FALSE(missing.Open((dir / "none.wav").c_str()));

    const Bytes data = Pattern(100);
    dir.Write("a.wav", Riff({Chunk("fmt ", FormatBody(1, 8000, 8)), Chunk("data", data)}));
    CWaveFile r;
    ASSERT_TRUE(r.Open((dir / "a.wav").c_str()));
    unsigned char buf[40];
    ASSERT_EQ(r.Read(buf, 40), 40);
    EXPECT_EQ(r.Tell(), 40);
    r.Seek(0, 0);
    EXPECT_EQ(r.Tell(), 0);
    EXPECT_EQ(ReadAll(r), data);
    r.Seek(10, 2);  // counts back from the end of the data
    EXPECT_EQ(r.Tell(), 90);
    EXPECT_EQ(r.Read(buf, 0), 0);
}

// Decoding gives 16-bit samples, so dataBytes is seconds x rate x channels x 2: 10.5 x 44100 x 2 x
// 2 = 1852200.
struct OggCase {
    int rate;
    int channels;
    double seconds;
    uint32_t avgBytes;
    uint16_t blockAlign;
    uint32_t dataBytes;
};

TEST(OggFile, Formats) {
    TempDir dir;
    for (const OggCase& c : {OggCase{44100, 2, 10.5, 176400, 4, 1852200}, OggCase{22050, 1, 1.0, 44100, 2, 44100},
                             OggCase{44100, 2, 0.25, 176400, 4, 44100}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels, " << c.seconds << " s");
        dir.Write("a.ogg", EncodeOgg(Tone(440, c.seconds, c.rate, c.channels), c.rate, c.channels));
        COggFile r;
        ASSERT_TRUE(r.Open((dir / "a.ogg").c_str()));
        EXPECT_EQ(r.m_Format.wFormatTag, 1);
        EXPECT_EQ(r.m_Format.nChannels, c.channels);
        EXPECT_EQ(r.m_Format.nSamplesPerSec, (uint32_t)c.rate);
        EXPECT_EQ(r.m_Format.nAvgBytesPerSec, c.avgBytes);
        EXPECT_EQ(r.m_Format.nBlockAlign, c.blockAlign);
        EXPECT_EQ(r.m_Format.wBitsPerSample, 16);
        EXPECT_EQ(r.m_Format.cbSize, 0);
        EXPECT_EQ(r.m_DataBytes, c.dataBytes);
        // The decoded stream is as long as it says.
        EXPECT_EQ(ReadAll(r, 10000).size(), c.dataBytes);
    }
}

// Sets the granule position of the last page, with the page's check value.
void SetLastGranule(Bytes& ogg, uint64_t granule) {
    size_t page = 0;
    // The last match wins, which leaves page at the start of the last page, whose bytes then run
    // to the end of the file.
    for (size_t i = 0; i + 4 <= ogg.size(); ++i)
        if (std::memcmp(&ogg[i], "OggS", 4) == 0) page = i;
    for (int i = 0; i < 8; ++i) ogg[page + 6 + i] = (unsigned char)(granule >> (8 * i));
    // Ogg computes the checksum with its own field zeroed.
    std::memset(&ogg[page + 22], 0, 4);
    uint32_t crc = 0;
    // Ogg's CRC-32 takes the high bit first, starts from 0 and has no final inversion, unlike the
    // one in zip files. libogg drops a page whose checksum does not match, and the new length
    // would go with it.
    for (size_t i = page; i < ogg.size(); ++i) {
        crc ^= (uint32_t)ogg[i] << 24;
        for (int k = 0; k < 8; ++k) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i) ogg[page + 22 + i] = (unsigned char)(crc >> (8 * i));
}

TEST(OggFile, LengthBeyondA32BitByteCountKeepsTheLargest) {
    TempDir dir;
    // Long enough for audio pages before the last, which place the start.
    Bytes ogg = EncodeOgg(Tone(440, 2.0, 44100, 2), 44100, 2);
    // 2^30 + 100 frames of 4 bytes: 400 bytes past what 32 bits count.
    SetLastGranule(ogg, (1ull << 30) + 100);
    dir.Write("long.ogg", ogg);
    COggFile r;
    ASSERT_TRUE(r.Open((dir / "long.ogg").c_str()));
    // 1073741924 frames / 44100 is about 24348 s, so the decoder did take the patched page.
    EXPECT_GT(ov_time_total(&r.m_Vorbis, -1), 24000.0);
    // The true count is 2^32 + 400, which would wrap to 400; the reader stops at the largest value
    // instead.
    EXPECT_EQ(r.m_DataBytes, 0xFFFFFFFFu);
}

TEST(OggFile, SeekToStartDecodesTheSameAgain) {
    TempDir dir;
    dir.Write("a.ogg", EncodeOgg(Tone(440, 1.0, 44100, 2), 44100, 2));
    COggFile r;
    ASSERT_TRUE(r.Open((dir / "a.ogg").c_str()));
    Bytes first(20000), again(20000);
    // ov_read may hand out less than asked for, so Read has to gather until the 20000 bytes are
    // there. At 4 bytes a frame that is position 5000.
    ASSERT_EQ(r.Read(first.data(), 20000), 20000);
    EXPECT_EQ(r.Tell(), 5000);  // sample frames
    r.Seek(0, 0);
    EXPECT_EQ(r.Tell(), 0);
    ASSERT_EQ(r.Read(again.data(), 20000), 20000);
    EXPECT_EQ(first, again);
    // Only a seek from the start moves.
    r.Seek(0, 1);
    EXPECT_EQ(r.Tell(), 5000);
}

// libvorbisfile, seeking this stream back to its start after it read to the
// end, has libogg move a negative number of bytes and corrupt its heap at the
// next read. The rewind opens the decoder anew instead, which reads the same.
TEST(OggFile, RewindAfterTheEndOpensTheDecoderAnew) {
    COggFile r;
    ASSERT_TRUE(r.Open(QIR_FUZZ_REGRESS "/sound/rewind-after-the-end.ogg"));
    const Bytes first = ReadAll(r);
    EXPECT_EQ(r.Seek(0, 0), 0);
    EXPECT_EQ(r.Tell(), 0);
    EXPECT_EQ(ReadAll(r), first);
}

TEST(OggFile, RefusesWhatIsNotVorbis) {
    TempDir dir;
    // A valid WAV file under an .ogg name: the contents decide. none.ogg is not written at all.
    dir.Write("wave.ogg", Wav16(Tone(440, 0.2, 44100, 1), 44100, 1));
    dir.Write("empty.ogg", Bytes{});
    for (const char* name : {"wave.ogg", "empty.ogg", "none.ogg"}) {
        SCOPED_TRACE(name);
        COggFile r;
        EXPECT_FALSE(r.Open((dir / name).c_str()));
        EXPECT_EQ(r.m_File, nullptr);
        unsigned char buf[16];
        EXPECT_LT(r.Read(buf, sizeof buf), 1);  // a cleared decoder reads nothing
    }
}

class PackSounds : public ::testing::Test {
protected:
    // The open pack is global state, so it is dropped before the next test and before the
    // directory that holds it goes.
    void TearDown() override { OpenPack(nullptr); }
    TempDir dir;
};

TEST_F(PackSounds, WaveAndOggReadFromAnEntry) {
    const Bytes data = Pattern(1000);
    const Bytes ogg = EncodeOgg(Tone(440, 0.5, 22050, 1), 22050, 1);
    dir.Write("disk.ogg", ogg);
    // The junk chunk and the entries after it put more bytes behind the sound's data, so the end
    // of the file cannot stand in for the end of the data.
    dir.Write("s.pac", BuildPack({{"a.wav", Riff({Chunk("fmt ", FormatBody(1, 8000, 8)), Chunk("LIST", {1, 2}),
                                                  Chunk("data", data), Chunk("junk", Pattern(30))})},
                                  {"b.ogg", ogg},
                                  {"tail", Pattern(500)}}));
    OpenPack((dir / "s.pac").c_str());
    ASSERT_FALSE(g_PackDir.empty());

    CWaveFile wave;
    ASSERT_TRUE(wave.Open("a.wav"));
    // 12 for the RIFF header + 24 for the format chunk + 10 for LIST + 8 for the data header.
    EXPECT_EQ(wave.m_DataStart, 54u);  // counted from the entry's start
    EXPECT_EQ(ReadAll(wave, 333), data);
    wave.Seek(0, 0);
    EXPECT_EQ(wave.Tell(), 0);

    COggFile packed, disk;
    ASSERT_TRUE(packed.Open("b.ogg"));
    ASSERT_TRUE(disk.Open((dir / "disk.ogg").c_str()));
    EXPECT_EQ(packed.m_DataBytes, 22050u);
    EXPECT_EQ(packed.m_DataBytes, disk.m_DataBytes);
    Bytes fromPack = ReadAll(packed);
    EXPECT_EQ(fromPack, ReadAll(disk));
    // After the end this opens the decoder anew, which has to land on the entry again and not on
    // the pack's start.
    packed.Seek(0, 0);
    EXPECT_EQ(ReadAll(packed), fromPack);
}

}  // namespace
