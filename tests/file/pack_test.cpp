/*
 * Builds archives in a temporary folder, opens them with OpenPack and reads their entries through
 * the streams that OpenFile returns. OpenPack replaces two pieces of process-wide state, the
 * archive path and the directory g_PackDir; OpenFile looks a name up there first and turns to the
 * disk when it is not listed. An entry's stream is a window on the archive whose positions count
 * from the entry's start, while the XOR key still follows the position in the archive. Damaged,
 * long and random directories are checked against expected names or against a simple reader
 * written here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "file/pack_file.h"
#include "file/xor_tables.h"
#include "tests/support/pack_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using qirtest::BuildPack;
using qirtest::PackEntry;

// The seven-byte buffer makes longer contents arrive in several reads: 20 bytes come as 7, 7 and
// 6, and the next read returns 0.
std::string ReadAll(CMyFile* f) {
    std::string s;
    char buf[7];
    unsigned n;
    while ((n = f->Read(buf, sizeof buf)) > 0) s.append(buf, n);
    return s;
}

// The archive holds 1000 data bytes from offset 512 and so ends at 1512. Entries are given as
// name, size and absolute offset, and data[i] is the letter 'a' + i % 26, so a wrong offset shows
// up as wrong letters.
class Pack : public ::testing::Test {
protected:
    void SetUp() override {
        data.assign(1000, 0);
        for (size_t i = 0; i < data.size(); ++i) data[i] = (unsigned char)('a' + i % 26);
        // "one" and "dup" share bytes; the second "dup" is never found.
        std::vector<PackEntry> entries = {
            {"one", 10, 512},     {"dup", 20, 515},       {"dup", 5, 900},
            {"Case.png", 3, 600}, {"dir\\x.ogg", 4, 700}, {"empty", 0, 800},
        };
        dir.Write("a.pac", BuildPack(entries, data, 512));
    }
    // Takes an archive offset, as the entries do: Expect(515, 20) is data[3] to data[22].
    std::string Expect(uint32_t off, uint32_t len) {
        return std::string(data.begin() + (off - 512), data.begin() + (off - 512 + len));
    }
    qirtest::TempDir dir;
    std::vector<unsigned char> data;
};

TEST_F(Pack, LooksUpNamesByteForByte) {
    OpenPack((dir / "a.pac").c_str());
    EXPECT_EQ(std::string(GetPackPath()), dir / "a.pac");
    // The caller owns the returned stream, hence the unique_ptr here and around the calls that
    // expect null.
    std::unique_ptr<CMyFile> f(OpenFile("dup"));
    ASSERT_TRUE(f);
    EXPECT_EQ(ReadAll(f.get()), Expect(515, 20));  // the first of two equal names
    f.reset(OpenFile("one"));
    ASSERT_TRUE(f);
    EXPECT_EQ(ReadAll(f.get()), Expect(512, 10));
    // A name that differs in case or slash is not listed and is then sought on disk, so null also
    // depends on the current folder having no such file.
    EXPECT_EQ(std::unique_ptr<CMyFile>(OpenFile("case.png")), nullptr);
    EXPECT_EQ(std::unique_ptr<CMyFile>(OpenFile("dir/x.ogg")), nullptr);
    EXPECT_NE(std::unique_ptr<CMyFile>(OpenFile("dir\\x.ogg")), nullptr);
}

TEST_F(Pack, NamesNotListedComeFromDisk) {
    dir.Write("disk.png", "plain bytes");
    ::chdir(dir.Path().c_str());
    OpenPack("a.pac");
    std::unique_ptr<CMyFile> f(OpenFile("disk.png"));
    ASSERT_TRUE(f);
    EXPECT_EQ(ReadAll(f.get()), "plain bytes");
}

TEST_F(Pack, EntryWindow) {
    OpenPack((dir / "a.pac").c_str());
    std::unique_ptr<CMyFile> f(OpenFile("dup"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Tell(), 0);
    EXPECT_EQ(f->GetLength(), 20);
    // Asking for the length must not move the position.
    EXPECT_EQ(f->Tell(), 0);
    f->Seek(0, 2);
    EXPECT_EQ(f->Tell(), 20);
    // In an entry, a seek to the end sets the end state at once; in a plain file it takes a read.
    EXPECT_TRUE(f->IsEof());
    f->Seek(7, 0);
    EXPECT_FALSE(f->IsEof());
    char buf[64];
    // 20 - 7 leaves 13 bytes, which start at archive offset 515 + 7 = 522.
    EXPECT_EQ(f->Read(buf, sizeof buf), 13u);  // stops exactly at the entry's end
    EXPECT_EQ(std::string(buf, 13), Expect(522, 13));
    EXPECT_TRUE(f->IsEof());
    EXPECT_EQ(f->Read(buf, sizeof buf), 0u);
    f->Seek(-3, 1);
    // Three back from 20 is position 17 of the entry, data[20], the letter 'u'.
    EXPECT_EQ(f->ReadByte(), data[515 - 512 + 17]);

    // Byte by byte the entry ends where Read ends: the next entry's bytes
    // follow in the archive, but a reader of this one meets its end.
    f.reset(OpenFile("one"));
    ASSERT_TRUE(f);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(f->ReadByte(), data[i]);
    // The key belongs to archive position 522, index 10 of the table, and not to position 10
    // counted from another base. The value stays the same on a second read because the position
    // does not move past the end.
    const int atEnd = -1 - g_XorTables[4][(512 + 10) & 0xFF];
    EXPECT_EQ(f->ReadByte(), atEnd);
    EXPECT_EQ(f->ReadByte(), atEnd);
    EXPECT_TRUE(f->IsEof());
    EXPECT_EQ(f->Tell(), 10);
    char name[8];
    f->Seek(6, 0);
    // Four bytes are left, "ghij". The entry's end closes the string where a zero byte would,
    // without taking letters from the data behind it.
    f->ReadString(name, sizeof name);  // no zero inside the entry
    EXPECT_EQ(std::string(name), Expect(518, 4));
    EXPECT_EQ(f->Tell(), 10);

    f.reset(OpenFile("empty"));
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->IsEof());
    EXPECT_EQ(f->Read(buf, sizeof buf), 0u);
    EXPECT_EQ(f->GetLength(), 0);
}

TEST_F(Pack, SecondOpenForgetsTheFirstEvenWhenItFails) {
    OpenPack((dir / "a.pac").c_str());
    ASSERT_NE(std::unique_ptr<CMyFile>(OpenFile("one")), nullptr);
    // An entry opened before keeps reading its window.
    std::unique_ptr<CMyFile> kept(OpenFile("one"));
    dir.Write("bad.pac", "QPAX\x00\x00");
    for (std::string path : {dir / "bad.pac", dir / "missing.pac", std::string()}) {
        // The good archive is opened again before each failing path, so that there is something to
        // forget every time.
        OpenPack((dir / "a.pac").c_str());
        OpenPack(path.c_str());
        EXPECT_STREQ(GetPackPath(), "") << path;
        EXPECT_EQ(std::unique_ptr<CMyFile>(OpenFile("one")), nullptr) << path;
    }
    // The stream opened earlier does not depend on the current directory and outlives every
    // OpenPack call above.
    EXPECT_EQ(ReadAll(kept.get()), Expect(512, 10));
}

TEST_F(Pack, EmptyDirectoryIsStillAnOpenArchive) {
    dir.Write("zero.pac", BuildPack({}, {}, 6));
    OpenPack((dir / "zero.pac").c_str());
    // The path, not the number of entries, tells that an archive is open. Six bytes are enough:
    // four of magic and two of count.
    EXPECT_EQ(std::string(GetPackPath()), dir / "zero.pac");
    EXPECT_TRUE(g_PackDir.empty());
}

TEST_F(Pack, DamagedDirectoryKeepsOnlyWholeEntries) {
    // Three entries declared, the file cut inside the second name; then a
    // name of 300 bytes; then a count larger than the directory.
    auto full = BuildPack({{"first", 1, 0}, {"second", 1, 0}, {"third", 1, 0}}, {}, 0);
    // Six header bytes, then 14 for the first entry ("first", its zero and an 8-byte record), then
    // three letters of "second".
    dir.Write("cut.pac", std::vector<unsigned char>(full.begin(), full.begin() + 6 + 14 + 3));
    std::string longName(300, 'n');
    // An overlong name ends the reading, since the next entry's start is not known; "after" is
    // lost with it.
    dir.Write("long.pac", BuildPack({{"ok", 1, 0}, {longName, 1, 0}, {"after", 1, 0}}, {}, 0));
    auto more = BuildPack({{"only", 1, 0}}, {}, 0);
    // Byte 4 is the low byte of the count, scrambled with the key for position 4. The count now
    // says 5 while one entry is there.
    more[4] = (unsigned char)(5 ^ g_XorTables[4][4]);
    dir.Write("more.pac", more);

    struct Case {
        std::string file;
        std::vector<std::string> names;
    };
    for (const Case& c : {Case{"cut.pac", {"first"}}, Case{"long.pac", {"ok"}}, Case{"more.pac", {"only"}}}) {
        OpenPack((dir / c.file).c_str());
        std::vector<std::string> got;
        for (auto& [name, pos] : g_PackDir) got.push_back(name);
        EXPECT_EQ(got, c.names) << c.file;
    }
}

TEST_F(Pack, LongDirectoriesInEitherOrder) {
    // Names of 40 bytes: the directory is more than its first read. Sorted,
    // and reversed, each with a name listed twice (the first one is found).
    constexpr uint32_t kStart = 200000;  // past the directory
    std::vector<PackEntry> sorted;
    // Each entry takes 45 bytes: 36 of name, a zero and 8 of record. 3,001 of them end near
    // 135,000, well before kStart.
    for (uint32_t i = 0; i < 3000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "long\\directory\\of\\pictures\\%05u.png", i);
        sorted.push_back({name, 1 + i % 7, kStart + i % 400});
    }
    // The repeated name gets 9 bytes from another place, while the loop gives sizes of 1 to 7, so
    // the contents tell which of the two was found.
    sorted.insert(sorted.begin() + 1001, PackEntry{sorted[1000].name, 9, kStart + 600});
    std::vector<PackEntry> reversed(sorted.rbegin(), sorted.rend());
    for (bool inOrder : {true, false}) {
        dir.Write("long.pac", BuildPack(inOrder ? sorted : reversed, data, kStart));
        OpenPack((dir / "long.pac").c_str());
        EXPECT_EQ(g_PackDir.size(), 3000u);
        for (uint32_t i : {0u, 999u, 1000u, 2999u}) {
            // The insertion moves every later entry up by one. For i = 1000 the first listed is
            // sorted[1000] in order, but the inserted sorted[1001] when reversed.
            const PackEntry& first = inOrder ? sorted[i + (i > 1000)] : sorted[i + (i >= 1000)];
            std::unique_ptr<CMyFile> f(OpenFile(first.name.c_str()));
            ASSERT_TRUE(f) << first.name;
            EXPECT_EQ(ReadAll(f.get()), std::string(data.begin() + (first.offset - kStart),
                                                    data.begin() + (first.offset - kStart + first.size)))
                << first.name;
        }
        EXPECT_EQ(std::unique_ptr<CMyFile>(OpenFile("long\\directory\\of\\pictures\\03000.png")), nullptr);
    }
}

// The directory as a plain reader takes it: names byte by byte, the first
// entry of a name lying inside the archive kept, in the archive's order.
std::vector<std::pair<std::string, uint32_t>> PlainDirectory(std::vector<unsigned char> file) {
    // The magic in bytes 0 to 3 is plain; scrambling starts at position 4. The vector is a copy,
    // so the caller's file stays scrambled.
    for (size_t p = 4; p < file.size(); ++p) file[p] ^= g_XorTables[4][p % 256];
    std::vector<std::pair<std::string, uint32_t>> kept;
    if (file.size() < 6) return kept;
    std::set<std::string> seen;
    size_t pos = 6;
    for (unsigned n = file[4] | (file[5] << 8); n > 0; --n) {
        std::string name;
        while (pos < file.size() && file[pos] != 0 && name.size() < 260) name += (char)file[pos++];
        // Stops at a file that ends inside a name, at a name that reaches 260 characters (259 is
        // the longest kept), or when fewer than 8 bytes follow the zero. The first test also keeps
        // the subtraction from wrapping below zero.
        if (pos == file.size() || name.size() == 260 || file.size() - pos - 1 < 8) break;
        // What the directory stores for a name is the position of its 8-byte record, not the
        // entry's offset.
        const uint32_t record = (uint32_t)++pos;
        uint32_t v[2] = {};
        for (int i = 0; i < 8; ++i) v[i / 4] |= (uint32_t)file[pos++] << (8 * (i % 4));
        // The sum is taken in 64 bits, or 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass. The range
        // test comes first, so an entry outside the archive does not use up its name and a later
        // one inside can still be kept.
        if ((uint64_t)v[0] + v[1] <= file.size() && seen.insert(name).second) kept.emplace_back(name, record);
    }
    return kept;
}

TEST_F(Pack, DirectoryMatchesAPlainReader) {
    // Random directories, sorted or not, with repeated names, shared
    // prefixes, names near the longest allowed and past it, entries outside
    // the archive, counts larger than the directory, and cut files.
    std::mt19937 rng(20240611);
    // With the fixed seed std::mt19937 gives the same numbers on every platform, so a failing
    // round can be repeated.
    auto below = [&](unsigned n) { return (unsigned)(rng() % n); };
    for (int round = 0; round < 300; ++round) {
        const unsigned entries = below(8) == 0 ? 2000 + below(3000) : below(200);
        const unsigned longNames = below(4);  // none, some near 64 bytes, some near 260, or long on average
        // Bytes above 0x7F are included because signed and unsigned comparison order them
        // differently; strcmp compares as unsigned. The minus one in the draw leaves out the
        // closing zero.
        const char alphabet[] = "ab\\.\x81\xE0";
        std::vector<PackEntry> dirEntries;
        for (unsigned i = 0; i < entries; ++i) {
            if (i > 0 && below(10) == 0) {
                // Repeats are mostly of the entry just before, some of any earlier one. Size and
                // offset are the same, but the record position still tells them apart.
                dirEntries.push_back(dirEntries[below(4) == 0 ? below(i) : i - 1]);
                continue;
            }
            size_t len = 1 + below(30);
            if (longNames == 1 && below(3) == 0) len = 50 + below(30);
            if (longNames == 2 && below(20) == 0) len = 250 + below(15);
            if (longNames == 3) len = 20 + below(200);
            std::string name = i > 0 && below(2) ? dirEntries[i - 1].name.substr(0, below(40)) : std::string();
            while (name.size() < len) name += alphabet[below(sizeof alphabet - 1)];
            name.resize(len);
            dirEntries.push_back({name, below(64), below(64)});
        }
        if (below(2))
            std::stable_sort(dirEntries.begin(), dirEntries.end(), [](const PackEntry& a, const PackEntry& b) {
                return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
            });
        for (PackEntry& e : dirEntries)
            if (below(30) == 0) e.offset = below(3) ? 0xFFFFFFF0u : 60;
        std::vector<unsigned char> file = BuildPack(dirEntries, std::vector<unsigned char>(64, 0), 0);
        if (below(4) == 0) {
            // Inverting the scrambled byte inverts the plain one, so the count may end up too
            // large or too small.
            file[4] ^= 0xFF;
            file[5] ^= below(256);
        }
        // The new length lies between 6 and the full size, so the magic and the count always
        // survive.
        if (below(4) == 0) file.resize(6 + below((unsigned)file.size() - 5));
        dir.Write("r.pac", file);
        OpenPack((dir / "r.pac").c_str());
        const auto expected = PlainDirectory(file);
        std::vector<std::pair<std::string, uint32_t>> got;
        for (auto& [name, pos] : g_PackDir) got.emplace_back(name, pos);
        ASSERT_EQ(got, expected) << "round " << round;
        for (auto& [name, pos] : expected) {
            uint32_t found = 0;
            ASSERT_TRUE(g_PackDir.Find(name.c_str(), found)) << "round " << round << " " << name;
            EXPECT_EQ(found, pos) << "round " << round << " " << name;
        }
        // Names the directory may lack: the empty one (read past the entries
        // when the count is too large) and ones outside the alphabet.
        for (std::string other : {"", "z", "ab\\z"}) {
            uint32_t found;
            const bool listed =
                std::any_of(expected.begin(), expected.end(), [&](auto& e) { return e.first == other; });
            EXPECT_EQ(g_PackDir.Find(other.c_str(), found), listed) << "round " << round << " " << other;
        }
    }
}

TEST_F(Pack, EntriesOutsideTheArchiveAreLeftOut) {
    // The archive ends at 1512.
    dir.Write("far.pac", BuildPack({{"in", 10, 512},
                                    {"edge", 0, 1512},
                                    {"past", 20, 1500},
                                    {"huge", 0x80000000u, 0x7FFFFFF0u},
                                    {"wrap", 0xFFFFFFF0u, 0x20u}},
                                   data, 512));
    OpenPack((dir / "far.pac").c_str());
    std::vector<std::string> got;
    for (auto& [name, pos] : g_PackDir) got.push_back(name);
    // "edge" ends exactly at 1512 with no bytes and is kept, while "past" would reach 1520. "huge"
    // sums to 0xFFFFFFF0, which is negative as a signed 32-bit number, and "wrap" comes to 0x10 if
    // cut to 32 bits.
    EXPECT_EQ(got, (std::vector<std::string>{"in", "edge"}));
}

TEST_F(Pack, SeekOutsideWhatAPositionHoldsFails) {
    OpenPack((dir / "a.pac").c_str());
    std::unique_ptr<CMyFile> f(OpenFile("dup"));
    ASSERT_TRUE(f);
    f->Seek(5, 0);
    EXPECT_EQ(f->Seek(-6, 1), -1);  // before the entry
    // The entry starts at 515, so this archive position would exceed a signed 32-bit number.
    EXPECT_EQ(f->Seek(INT32_MAX, 0), -1);
    EXPECT_EQ(f->Seek(INT32_MAX, 1), -1);
    EXPECT_EQ(f->Tell(), 5);
    // The failed seeks left position 5, which is data[8], the letter 'i'.
    EXPECT_EQ(f->ReadByte(), data[515 - 512 + 5]);
}

TEST_F(Pack, MissingArchiveAtEntryOpenGivesNull) {
    OpenPack((dir / "a.pac").c_str());
    // The directory is already in memory and still lists "one"; opening the entry has to open the
    // archive again and fails there.
    std::filesystem::remove(dir.Path() / "a.pac");
    EXPECT_EQ(OpenFile("one"), nullptr);
}

}  // namespace
