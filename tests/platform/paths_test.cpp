/*
 * Checks how Windows-style paths reach files on the host's disk, and how names in code page 932
 * convert and split. Each test builds its own temporary folder and makes it the current directory,
 * so the relative names resolve there. The current directory belongs to the whole process and is
 * set again by the next test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "platform/win32.h"
#include "tests/support/temp_dir.h"

namespace {

std::string ReadVia(const char* path) {
    FILE* f = qir_fopen(path, "rb");
    // The marker keeps a failed open apart from an empty file, which reads as an empty string.
    if (!f) return "<none>";
    char buf[64];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    return std::string(buf, n);
}

TEST(Paths, WindowsSeparatorsAndCaseOnDisk) {
    qirtest::TempDir dir;
    dir.Write("Data/Image/Bg01.PNG", "png");
    ASSERT_TRUE(SetCurrentDirectoryA(dir.Path().c_str()));
    EXPECT_EQ(ReadVia("Data\\Image\\Bg01.PNG"), "png");
    EXPECT_EQ(ReadVia("data\\image\\bg01.png"), "png");
    EXPECT_EQ(ReadVia("DATA/IMAGE/BG01.png"), "png");
    EXPECT_EQ(ReadVia("data\\image\\bg02.png"), "<none>");
    EXPECT_EQ(ReadVia("data"), "<none>");  // a folder is no file
    // A new file in a folder named in the wrong case goes into that folder.
    FILE* f = qir_fopen("DATA\\new.sav", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "Data" / "new.sav"));
}

TEST(Paths, ShiftJisNames) {
    qirtest::TempDir dir;
    // "表示.txt": 表 is 0x95 0x5C, whose trail byte is a backslash in ASCII.
    const char* sjis = "\x95\x5C\x8E\xA6.txt";
    std::string utf8 = qirplat::Cp932ToUtf8(sjis);
    EXPECT_EQ(utf8, "\xE8\xA1\xA8\xE7\xA4\xBA.txt");
    EXPECT_EQ(qirplat::Utf8ToCp932(utf8), sjis);
    dir.Write(utf8, "sjis");
    ASSERT_TRUE(SetCurrentDirectoryA(dir.Path().c_str()));
    EXPECT_EQ(ReadVia(sjis), "sjis");
    EXPECT_EQ(std::string(PathFindExtensionA(sjis)), ".txt");
    char buf[64];
    std::strcpy(buf, "a\\\x95\x5C");  // the trail 0x5C is no separator
    ASSERT_TRUE(PathRemoveFileSpecA(buf));
    // A byte-wise search would cut at the last 0x5C and leave half a character behind; the cut
    // belongs at the real separator.
    EXPECT_STREQ(buf, "a");
    EXPECT_EQ(qirplat::Cp932CharToUnicode(0x82A0), U'\u3042');
}

TEST(Paths, FullPathsAndFolders) {
    qirtest::TempDir dir;
    std::filesystem::create_directories(dir.Path() / "game");
    ASSERT_TRUE(SetCurrentDirectoryA(dir.Path().c_str()));
    char cwd[1024];
    ASSERT_GT(GetCurrentDirectoryA(sizeof cwd, cwd), 0u);
    EXPECT_EQ(std::filesystem::path(cwd), std::filesystem::canonical(dir.Path()));

    char full[1024];
    char* part = nullptr;
    // The path is folded as text as well as made absolute: game\..\game becomes a single game.
    ASSERT_GT(GetFullPathNameA("game\\..\\game\\script.qsc", sizeof full, full, &part), 0u);
    EXPECT_EQ(std::string(full), std::string(cwd) + "/game/script.qsc");
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part, "script.qsc");
    // The size is cwd plus a slash, x and the closing null, hence 3. The failed call must leave
    // full as it was, since the next step shortens the path already in it.
    EXPECT_EQ(GetFullPathNameA("x", 2, full, nullptr), std::strlen(cwd) + 3);  // the size needed

    ASSERT_TRUE(PathRemoveFileSpecA(full));
    EXPECT_EQ(std::string(full), std::string(cwd) + "/game");
    ASSERT_TRUE(SetCurrentDirectoryA(full));
    EXPECT_FALSE(SetCurrentDirectoryA("no\\such\\folder"));

    struct Ext {
        const char* path;
        const char* ext;
    };
    // The dot in dir.d belongs to the folder, and x.tar.ogg yields just its last part.
    for (Ext e : {Ext{"a.png", ".png"}, Ext{"dir.d\\file", ""}, Ext{"x.tar.ogg", ".ogg"}, Ext{"noext", ""}})
        EXPECT_STREQ(PathFindExtensionA(e.path), e.ext) << e.path;
}

}  // namespace
