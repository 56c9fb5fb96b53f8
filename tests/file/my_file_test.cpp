/*
 * Writes small files into a temporary folder with CMyFile and reads them back through a second
 * stream, or compares the raw bytes with the XOR tables. Each byte's key comes from the selected
 * table at the byte's absolute position modulo 256, so writer and reader must select the same
 * table and agree on positions. The helpers lay out either a bare scrambled body or a whole file
 * with magic, check value and body. The tests then cover reads, the end-of-file state, strings and
 * the check value.
 */
#include "file/my_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "file/xor_tables.h"
#include "tests/support/temp_dir.h"

namespace {

// Writes bytes through a stream with the given table from position 0.
void WriteWith(const std::string& path, int table, const std::vector<unsigned char>& bytes) {
    CMyFile f;
    ASSERT_TRUE(f.Open(path.c_str(), "wb+"));
    f.SelectTable(table);
    f.Write(bytes.data(), (unsigned)bytes.size());
    f.Close();
}

// Writes a file in the engine's own layout: magic, check value, body.
void WriteFormat(const std::string& path, int table, size_t bodyLen, unsigned char fill) {
    // The magic goes out before a table is selected and so stays plain, which lets a reader test
    // it first. The check value is written as zero to hold its place, then overwritten once the
    // body is there.
    CMyFile f;
    ASSERT_TRUE(f.Open(path.c_str(), "wb+"));
    f.Write("QTST", 4);
    f.SelectTable(table);
    f.WriteU16(0);
    std::vector<unsigned char> body(bodyLen, fill);
    if (bodyLen) f.Write(body.data(), (unsigned)bodyLen);
    // Back to the two held bytes, so that the check value replaces them instead of being appended.
    f.Seek(4, 0);
    f.WriteChecksum();
    f.Close();
}

// Uses EXPECT_TRUE because gtest's ASSERT macros return without a value and cannot stand in a
// function that returns int.
int StoredChecksum(const std::string& path, int table) {
    CMyFile f;
    EXPECT_TRUE(f.Open(path.c_str(), "rb"));
    f.Seek(4, 0);
    f.SelectTable(table);
    return (int)f.ReadU16();
}

TEST(MyFile, ScrambleIsKeyedByAbsolutePosition) {
    qirtest::TempDir dir;
    std::vector<unsigned char> plain(600);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = (unsigned char)(i * 7 + 3);
    plain[10] = plain[266] = 0x5A;  // the same byte at p and p + 256
    WriteWith(dir / "t1", 1, plain);

    auto raw = dir.Read("t1");
    ASSERT_EQ(raw.size(), plain.size());
    EXPECT_EQ(raw[10], raw[266]);
    // The table index wraps at 256: byte 300 uses key 44.
    for (size_t i = 0; i < raw.size(); ++i) ASSERT_EQ(raw[i], plain[i] ^ g_XorTables[1][i % 256]) << i;

    // Read back in pieces from odd positions, by Read and by ReadByte.
    CMyFile f;
    ASSERT_TRUE(f.Open((dir / "t1").c_str(), "rb"));
    f.SelectTable(1);
    // The 300 bytes from 255 cross the key's wrap at 256 and again at 512.
    f.Seek(255, 0);
    unsigned char buf[300];
    ASSERT_EQ(f.Read(buf, 300), 300u);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(buf[i], plain[255 + i]);
    f.Seek(3, 0);
    EXPECT_EQ(f.ReadByte(), plain[3]);
    EXPECT_EQ(f.Tell(), 4);
}

TEST(MyFile, EndOfFileValueDependsOnTheKeyAtThatPosition) {
    qirtest::TempDir dir;
    for (int table : {0, 1, 2, 3, 4, 5}) {
        for (size_t len : {size_t(0), size_t(5), size_t(300)}) {
            WriteWith(dir / "e", table, std::vector<unsigned char>(len, 0x11));
            CMyFile f;
            ASSERT_TRUE(f.Open((dir / "e").c_str(), "rb"));
            f.SelectTable(table);
            f.Seek((int32_t)len, 0);
            // Standing at the end is not enough; only a read that finds nothing sets the state.
            EXPECT_FALSE(f.IsEof());
            int k = g_XorTables[table][len % 256];
            // The end value -1 is XORed with the key like a byte, and -1 ^ k equals -1 - k. A key
            // of 0x11 gives -18, so callers must test for a negative result and not for -1.
            EXPECT_EQ(f.ReadByte(), -1 - k) << "table " << table << " length " << len;
            EXPECT_TRUE(f.IsEof());
            // A seek clears the state; reading the last byte does not set it.
            if (len > 0) {
                f.Seek((int32_t)len - 1, 0);
                EXPECT_EQ(f.ReadByte(), 0x11);
                EXPECT_FALSE(f.IsEof());
            }
        }
    }
}

TEST(MyFile, TypedReadsKeepWithheldBytesZero) {
    qirtest::TempDir dir;
    WriteWith(dir / "u", 3, {0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB});
    CMyFile f;
    ASSERT_TRUE(f.Open((dir / "u").c_str(), "rb"));
    f.SelectTable(3);
    EXPECT_EQ(f.ReadU32(), 0x04030201u);
    EXPECT_FALSE(f.IsEof());
    // Only 0xAA and 0xBB are left; they fill the low bytes and the two missing ones stay zero.
    EXPECT_EQ(f.ReadU32(), 0x0000BBAAu);
    EXPECT_TRUE(f.IsEof());
    unsigned char b = 0x77;
    EXPECT_EQ(f.Read(&b, 1), 0u);  // nothing once the end has been met
    EXPECT_EQ(b, 0x77);
}

TEST(MyFile, FloatAndStringFields) {
    qirtest::TempDir dir;
    {
        // The inner block ends the writer before the path is opened for reading.
        CMyFile f;
        ASSERT_TRUE(f.Open((dir / "s").c_str(), "wb+"));
        f.SelectTable(2);
        f.WriteU32(0x3FC00000u);  // 1.5f
        f.WriteString("abcdefgh");
        f.WriteString("");
        f.WriteU16(0x1234);
        f.WriteString("tail");
    }
    CMyFile f;
    ASSERT_TRUE(f.Open((dir / "s").c_str(), "rb"));
    f.SelectTable(2);
    EXPECT_EQ(f.ReadFloat(), 1.5f);
    char small[4];
    f.ReadString(small, sizeof small);  // cut, and the rest dropped up to its zero byte
    EXPECT_STREQ(small, "abc");
    char buf[16];
    // Reading the empty string here shows that the cut string was skipped whole; otherwise its
    // leftover letters would come out.
    f.ReadString(buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(f.ReadU16(), 0x1234u);
    f.ReadString(buf, sizeof buf);
    EXPECT_STREQ(buf, "tail");
    f.ReadString(buf, sizeof buf);  // at the end: empty, terminated, returns
    EXPECT_STREQ(buf, "");
    EXPECT_TRUE(f.IsEof());
}

TEST(MyFile, CheckMagic) {
    qirtest::TempDir dir;
    dir.Write("m", "QSC");
    CMyFile f;
    ASSERT_TRUE(f.Open((dir / "m").c_str(), "rb"));
    EXPECT_TRUE(f.CheckMagic(""));
    EXPECT_EQ(f.Tell(), 0);
    // Three bytes match and the fourth read meets the end.
    EXPECT_FALSE(f.CheckMagic("QSCR"));  // shorter than the magic
    f.Seek(0, 0);
    EXPECT_FALSE(f.CheckMagic("QX"));
    EXPECT_EQ(f.Tell(), 2);  // stops after the first difference
}

TEST(MyFile, ChecksumDependsOnlyOnTableAndLengthModulo256) {
    qirtest::TempDir dir;
    // Table 0: always 0xE0EF.
    for (size_t len : {size_t(0), size_t(1), size_t(77), size_t(1000)}) {
        WriteFormat(dir / "c", 0, len, (unsigned char)len);
        EXPECT_EQ(StoredChecksum(dir / "c", 0), 0xE0EF) << len;
    }
    WriteFormat(dir / "a", 2, 10, 0x00);
    WriteFormat(dir / "b", 2, 266, 0xFF);
    WriteFormat(dir / "c", 2, 11, 0x00);
    // Bodies of 10 and 266 bytes differ by 256 in length and in every byte, yet give one check
    // value, so it does not detect changed contents.
    EXPECT_EQ(StoredChecksum(dir / "a", 2), StoredChecksum(dir / "b", 2));
    EXPECT_NE(StoredChecksum(dir / "a", 2), StoredChecksum(dir / "c", 2));
}

TEST(MyFile, WriteAndVerifyChecksum) {
    qirtest::TempDir dir;
    WriteFormat(dir / "ok", 1, 50, 0x42);
    EXPECT_EQ(dir.Read("ok").size(), 56u);  // WriteChecksum keeps the length

    struct Case {
        const char* name;
        bool pass;
    };
    // A broken stored value, and files of only the magic or one byte more.
    auto bad = dir.Read("ok");
    // Byte 4 is the first of the stored check value. Flipping a scrambled bit flips the same plain
    // bit, so no table is needed.
    bad[4] ^= 1;
    dir.Write("bad", bad);
    dir.Write("magic", "QTST");
    dir.Write("magic1", "QTSTx");
    for (Case c : {Case{"ok", true}, Case{"bad", false}, Case{"magic", false}, Case{"magic1", false}}) {
        CMyFile f;
        ASSERT_TRUE(f.Open((dir / c.name).c_str(), "rb"));
        ASSERT_TRUE(f.CheckMagic("QTST"));
        f.SelectTable(1);
        EXPECT_EQ(f.VerifyChecksum(), c.pass) << c.name;
        if (std::string(c.name) == "ok" || std::string(c.name) == "bad") {
            // The stream is left on the first body byte with the end state cleared, ready for
            // loading.
            EXPECT_EQ(f.Tell(), 6);
            EXPECT_FALSE(f.IsEof());
        }
    }
}

TEST(MyFile, ClosedObject) {
    CMyFile f;
    EXPECT_TRUE(f.IsEof());
    EXPECT_EQ(CMyFile::ComputeChecksum(&f), 0);
    EXPECT_FALSE(f.Open("/nonexistent/dir/file", "rb"));
    EXPECT_TRUE(f.IsEof());
}

TEST(MyFile, ChecksumOfAStreamAlreadyAtItsEndIsZero) {
    qirtest::TempDir dir;
    dir.Write("z", "abc");
    CMyFile f;
    ASSERT_TRUE(f.Open((dir / "z").c_str(), "rb"));
    f.Seek(3, 0);
    // The seek alone does not set the end state, so a read has to meet the end first.
    f.ReadByte();
    ASSERT_TRUE(f.IsEof());
    EXPECT_EQ(CMyFile::ComputeChecksum(&f), 0);
}

}  // namespace
