/*
 * Runs short script sources through the assembler, the loader and the interpreter, then checks
 * what they left in globals, files and error messages. Loading a script also runs its "_init"
 * section, so many tests have their result as soon as Load returns; others start a section with
 * qirCall and, where it yields, step it with RunSections. Int and Str take a global's index,
 * counted over all types in order of declaration. The loaded script lives in the shared g_Data, so
 * several tests call TearDown and SetUp before loading again.
 */
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "file/my_file.h"
#include "tests/support/script_test.h"
#include "tools/qasm/assembler.h"

namespace {

using Interpreter = ScriptTest;

// n climbs to 5 before the first if falls through to out. There 0 is false and the text "x" is
// true, so the path is no, yes2, end, and both sets of f are jumped over.
TEST_F(Interpreter, IfAndGotoTakeTheirTargets) {
    Load(R"(
global int n, t, f
section _init
loop:
  set n += 1
  if n < 5, loop, out
out:
  if 0, yes, no
yes:
  set t = 1
no:
  if "x", yes2, no2
no2:
  set f = 9
yes2:
  goto end
  set f = 8
end:
)");
    EXPECT_EQ(Int(0), 5);
    EXPECT_EQ(Int(1), 0);
    EXPECT_EQ(Int(2), 0);
}

// The switch value is a zero-based index into the targets: 0 picks a and 2 picks c, while 3, the
// number of targets, and -1 raise an error that shows the value.
TEST_F(Interpreter, SwitchBounds) {
    const char* source = R"(
global int v, r
section _init
  switch v, a, b, c
a:
  set r = 10
  return
b:
  set r = 11
  return
c:
  set r = 12
)";
    struct Case {
        int v;
        int r;
        const char* message;
    } cases[] = {
        {0, 10, ""}, {2, 12, ""}, {3, 0, "@swでジャンプできません 数値:3"}, {-1, 0, "@swでジャンプできません 数値:-1"}};
    for (auto& c : cases) {
        std::string src = source;
        // The 8 characters of "switch v" are replaced by a set of v followed by the same switch,
        // so v has its value before the jump.
        src.replace(src.find("switch v"), 8, "set v = " + std::to_string(c.v) + "\n  switch v");
        EXPECT_EQ(ErrorOf([&] { Load(src); }), c.message) << c.v;
        // After a failed jump no branch has run, so r still holds its start value 0.
        EXPECT_EQ(Int(1), c.r);
        TearDown();
        SetUp();
    }
}

TEST_F(Interpreter, UnknownCommandCode) {
    EXPECT_EQ(ErrorOf([&] { Load("section _init\n  raw 30\n"); }), "正体不明のエラーが発生しました");
}

// A jump whose target the end of the file cuts off, or that no stream
// position can reach, is an error: a cut target read as 0 would start the
// section again from its first command for ever.
TEST_F(Interpreter, JumpTargetCutOrOutOfReach) {
    const std::string cut = "命令の途中でスクリプトファイルが終わっています";
    // Labels a and b stand at the end of the script, so the if is the last command and dropping
    // bytes from the end cuts into it. With drop 0 the false condition jumps to b, the very end,
    // which is a valid target.
    auto withIf = [](size_t drop) {
        std::vector<uint8_t> plain = qasm::Assemble("section _init\n  if 1 == 2, a, b\na:\nb:\n");
        plain.resize(plain.size() - drop);
        return plain;
    };
    // 4294967280 is 2^32 - 16; the message must show it unsigned, not as -16.
    const struct {
        std::vector<uint8_t> plain;
        std::string message;
    } cases[] = {
        {qasm::Assemble("section _init\n  raw 4\n"), cut},
        {qasm::Assemble("section _init\n  raw 4 b:0 b:0\n"), cut},
        {withIf(4), cut},
        {withIf(1), cut},
        {qasm::Assemble("section _init\n  raw 4 d:4294967280\n"), "ジャンプ先4294967280にジャンプできません"},
        {withIf(0), ""},
    };
    // The byte streams are written directly, since a cut command cannot be expressed as script
    // source for Build.
    for (const auto& c : cases) {
        const std::string path = (m_Dir.Path() / "cut.qsc").string();
        qasm::WriteScriptFile(c.plain, path);
        EXPECT_EQ(ErrorOf([&] { g_Data.LoadScript(path.c_str()); }), c.message);
    }
}

TEST_F(Interpreter, QuitAndReturnEnd) {
    Load("global int a\nsection _init\nsection q\n  quit\n  set a = 1\nsection r\n  return\n  set a = 2\n");
    qirCall("q");
    qirCall("r");
    EXPECT_EQ(Int(0), 0);
    EXPECT_TRUE(g_Sections.empty());
    MSG msg;
    // PM_REMOVE takes the quit message off the queue, so it does not linger for a later test.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_QUIT);
}

// The operand's type decides what is stored: a str gets the whole text, an int only the year. A
// none operand is accepted without an error.
TEST_F(Interpreter, DateText) {
    Load("global str s\nglobal int year\nsection _init\n  datetime s\n  datetime year\n  datetime none\n");
    EXPECT_TRUE(std::regex_match(Str(0), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d)"))) << Str(0);
    EXPECT_EQ(Int(1), std::stoi(Str(0).substr(0, 4)));
}

TEST_F(Interpreter, ObjectCommandsReadTheirOperands) {
    // Each command must leave the stream at the next command.
    Load(R"(
global layer l
global image im
global text tx
global sound so
global int a
section _init
  prop l, clickable = 1, visible = 1, x = 2, y = 3, z = 4, width = 5, height = 6, angle = 7, image = im, #11, color = -1, alpha = 300, hovercolor = 1, hoveralpha = 2, #14, #99, label = "go"
  prop tx, font = "x", size = 16, color = 1, alpha = 2, edge = 1, edgecolor = 3, edgealpha = 4, align = 1, spacex = 1, spacey = 2, speed = 100, #20
  prop so, loop = 1, pan = -100, volume = 50, effect = 3, #9
  prop a
  choice none, l, l
  cleartext
  cleartext im
  load a, "x.png"
  create a, 10, 20
  msgwindow l, tx
  play so
  stop so
  pause so
  openpack "missing.pac"
  set a = 42
)");
    // The closing set is the probe: a command that read too few or too many operand bytes would
    // leave the stream misaligned before it. Index 4 is a, after the four objects.
    EXPECT_EQ(Int(4), 42);
}

// The commands sit in a called section because "_init" gets no further run after it yields.
TEST_F(Interpreter, YieldingObjectCommandsReadTheirOperands) {
    Load(R"(
global image im
global layer l
global int a
section _init
section s
  effect 2, 500, [l, none], [im]
  text none, "a"
  textadd l, "b" + 1
  savegame "x.sav"
  set a = 5
)");
    qirCall("s");
    // Four frames allow one run for each of the four commands before the set, should each of them
    // end a run.
    for (int frame = 0; frame < 4; ++frame) RunSections();
    EXPECT_EQ(Int(2), 5);
}

// The undeclared type takes no index, so b follows a directly: operand 0x8001 reaches global 1 and
// 0x8000 reaches global 0.
TEST_F(Interpreter, TypeCode9DeclaresNothing) {
    Load("global int a\nglobal 9\nglobal int b\nsection _init\n  set @0x8001 = 5\n  set @0x8000 = 4\n");
    ASSERT_EQ(g_Data.m_Globals.size(), 2u);
    EXPECT_EQ(Int(0), 4);
    EXPECT_EQ(Int(1), 5);
}

TEST_F(Interpreter, FirstOfTwoSectionNamesCounts) {
    Load("global int a\nsection _init\n  call s\nsection s\n  set a = 1\nsection s\n  set a = 2\n");
    EXPECT_EQ(Int(0), 1);
}

TEST_F(Interpreter, LoaderState) {
    Load("dataid 0xCAFE\nglobal int a\nglobal str b\nsection _init\n");
    EXPECT_EQ(g_Data.m_DataId, 0xCAFEu);
    EXPECT_EQ(g_Data.m_SectionTable.count("_init"), 1u);
    // The script's folder became the current directory; a relative path
    // of the next script is taken from there.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(m_Dir.Path()));
    EXPECT_STREQ(g_Data.m_ScriptPath, (m_Dir / "game.qsc").c_str());
    std::filesystem::create_directory(m_Dir.Path() / "sub");
    Build("global int x\nsection _init\n  set x = 3\n", "sub/next.qsc");
    TearDown();
    SetUp();
    g_Data.LoadScript("sub/next.qsc");
    EXPECT_EQ(Int(0), 3);
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(m_Dir.Path() / "sub"));
    // A reload takes the stored full path wherever the current directory is.
    ASSERT_EQ(chdir("/"), 0);
    TearDown();
    SetUp();
    // A null path means the stored one, which outlives TearDown and SetUp. Unlike a load by path,
    // a reload leaves the current directory alone.
    g_Data.LoadScript(nullptr);
    EXPECT_EQ(Int(0), 3);
    EXPECT_EQ(std::filesystem::current_path(), "/");
}

TEST_F(Interpreter, LoaderMessagesNameThePathAsGiven) {
    Build("section _init\n");
    ASSERT_EQ(chdir(m_Dir.Path().c_str()), 0);
    auto bytes = m_Dir.Read("game.qsc");
    auto wrongMagic = bytes;
    wrongMagic[0] = 'X';
    m_Dir.Write("magic.qsc", wrongMagic);
    auto damaged = bytes;
    // Byte 4 lies past the magic, so flipping it must give the damage message and not the
    // wrong-format one.
    damaged[4] ^= 0xFF;
    m_Dir.Write("damaged.qsc", damaged);
    EXPECT_EQ(ErrorOf([] { g_Data.LoadScript("missing.qsc"); }), "missing.qsc\nはオープンできません");
    EXPECT_EQ(ErrorOf([] { g_Data.LoadScript("magic.qsc"); }), "magic.qsc\nはQIRスクリプトファイルではありません");
    EXPECT_EQ(ErrorOf([] { g_Data.LoadScript("damaged.qsc"); }), "damaged.qsc\nはデータが破損しています");
    EXPECT_TRUE(g_Data.m_Globals.empty());
    EXPECT_TRUE(g_Data.m_SectionTable.empty());
}

class DataBlocks : public ScriptTest {
protected:
    // Returns a data file's unscrambled bytes, or an empty vector if it cannot be opened. The
    // first four bytes are stored plain, so the table is selected only after them.
    std::vector<unsigned char> Plain(const std::string& name) {
        std::vector<unsigned char> out;
        CMyFile f;
        if (!f.Open((m_Dir / name).c_str(), "rb")) return out;
        for (int i = 0; i < 4; ++i) out.push_back((unsigned char)f.ReadByte());
        f.SelectTable(3);
        int c;
        while ((c = f.ReadByte()) >= 0) out.push_back((unsigned char)c);
        return out;
    }
};

TEST_F(DataBlocks, WriteAndReadBack) {
    Load(R"(
global int i, i2
global str s, s2
global flg untouched
section _init
  set i = 7
  set s = "ab"
  datasave "d.dat", i, s
  datasave "empty.dat"
  dataload "d.dat", i2, s2
)");
    // 13 bytes are 6 of header, 4 for the int and 3 for "ab" with its terminator. A file without
    // values is the header alone, 6 bytes.
    auto plain = Plain("d.dat");
    ASSERT_EQ(plain.size(), 13u);
    EXPECT_EQ(std::vector<unsigned char>(plain.begin() + 6, plain.end()),
              (std::vector<unsigned char>{7, 0, 0, 0, 'a', 'b', 0}));
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + 4), "QDAT");
    EXPECT_NE(m_Dir.Read("d.dat")[6], 7);  // stored scrambled
    EXPECT_EQ(m_Dir.Read("empty.dat").size(), 6u);
    EXPECT_EQ(Int(1), 7);
    EXPECT_EQ(Str(3), "ab");
    EXPECT_FALSE(std::filesystem::exists(m_Dir.Path() / "d.dat.tmp"));
}

// Values carry no type in the file. After the header come 7 0 0 0 'a' 'b' 0: the str stops at the
// first zero and takes 7 0, then the int takes 0 0 61 62 (hex), low byte first, which is
// 0x62610000.
TEST_F(DataBlocks, ReadIntoSwappedTypes) {
    Load(R"(
global int i
global str s
section _init
  set i = 7
  set s = "ab"
  datasave "d.dat", i, s
  dataload "d.dat", s, i
)");
    EXPECT_EQ(Str(1), "\x07");
    EXPECT_EQ(Int(0), 0x62610000);
}

// The length 10 is passed because the text contains zero bytes. Neither file raises an error.
TEST_F(DataBlocks, MissingOrForeignFilesLeaveTheValues) {
    m_Dir.Write("foreign.dat", std::string("QSAV\0\0\0\0\0\0", 10));
    Load(R"(
global int i
section _init
  set i = 5
  dataload "nothing.dat", i
  dataload "foreign.dat", i
)");
    EXPECT_EQ(Int(0), 5);
}

// Data goes to a ".tmp" file first, so a directory of that name blocks the write before d.dat is
// touched. The script sees no error.
TEST_F(DataBlocks, AFailedWriteKeepsTheOldFile) {
    Load("global int i\nsection _init\n  set i = 3\n  datasave \"d.dat\", i\n");
    auto before = m_Dir.Read("d.dat");
    std::filesystem::create_directory(m_Dir.Path() / "d.dat.tmp");  // the new file cannot be made
    TearDown();
    SetUp();
    Load("global int i\nsection _init\n  set i = 4\n  datasave \"d.dat\", i\n");
    EXPECT_EQ(m_Dir.Read("d.dat"), before);
}

}  // namespace
