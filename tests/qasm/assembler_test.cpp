/*
 * Checks the script assembler byte by byte: short sources go through qasm::Assemble and the result
 * is compared with the exact bytes expected. Most tests use CodeOf, which cuts away the file head
 * so that only one section's code is left. Its default declarations fix the references in the
 * expected bytes: a to s are globals 0 to 4, written low byte first as 0, 0x80 up to 4, 0x80.
 * Other tests cover the whole file layout, error positions and the scrambled file on disk, and the
 * last one runs an assembled script.
 */
#include "tools/qasm/assembler.h"

#include <gtest/gtest.h>

#include <cstring>

#include "file/my_file.h"
#include "tests/support/script_test.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The code of the only section of a source, after its record head.
Bytes CodeOf(const std::string& body,
             const std::string& decls = "global int a, b\nglobal layer l\nglobal text t\nglobal sound s\n") {
    Bytes file = qasm::Assemble(decls + "section x\n" + body);
    size_t globals = file[10] | file[11] << 8;
    // After the 12-byte head come one type byte per global, the 2-byte section count, the name
    // with its zero (2) and its 4-byte offset. The five default globals put the record at 25 and,
    // with no locals, the code at 27.
    size_t record = 12 + globals + 2 + 2 + 4;  // one table entry named "x"
    size_t locals = file[record] | file[record + 1] << 8;
    return Bytes(file.begin() + (long)(record + 2 + locals), file.end());
}

TEST(Qasm, FileLayout) {
    Bytes file = qasm::Assemble(R"(
dataid 0x01020304
global int a
global 9
global str b
section _init
  local flo f
  return
section second
  quit
)");
    Bytes expected = {'Q', 'S', 'C', 'R', 0, 0, 4, 3, 2, 1, 3, 0, 1, 9, 3, 2, 0};
    // The head takes 17 bytes and the two table entries 10 and 11, so the first record starts at
    // 38. It is 5 bytes long, which puts the second at 43.
    expected.insert(expected.end(), {'_', 'i', 'n', 'i', 't', 0, 38, 0, 0, 0});
    expected.insert(expected.end(), {'s', 'e', 'c', 'o', 'n', 'd', 0, 43, 0, 0, 0});
    expected.insert(expected.end(), {1, 0, 2, 1, 1});  // one flo local, return, the closing return
    // The last section gets no closing return, which is why CodeOf's expected bytes end with the
    // last command.
    expected.insert(expected.end(), {0, 0, 0});        // no locals, quit
    EXPECT_EQ(file, expected);
}

TEST(Qasm, AByteOrderMarkIsNoPartOfTheSource) {
    const std::string source = "global int a\nsection _init\n  set a = 1\n";
    EXPECT_EQ(qasm::Assemble("\xEF\xBB\xBF" + source), qasm::Assemble(source));
    try {
        qasm::Assemble("\xEF\xBB\xBFsection x\n  frobnicate\n");
        // Without this the test would pass when nothing is thrown.
        ADD_FAILURE() << "no error";
    } catch (const qasm::Error& e) {
        EXPECT_STREQ(e.what(), "2:3: unknown command 'frobnicate'");
    }
}

TEST(Qasm, ExpressionsArePostfix) {
    // a = 2 + 3 * -b, with b a global after a
    EXPECT_EQ(CodeOf("set a = 2 + 3 * -b\n"), (Bytes{2, 0, 0x80, 1, 'b', 2, 'b', 3, 32, 1, 0x80, 1, 4, 7, 0}));
    // A constant takes the narrowest form that holds it: 300 is a word (44 + 1 * 256) and 70000 a
    // dword. The 2 after the reference is the mode of +=.
    EXPECT_EQ(CodeOf("set a += 300 < 70000 && 1.5 || \"\\x81x\"\n"),
              (Bytes{2,   0, 0x80, 2,    'w',  44, 1,   'd',  0x70, 0x11, 1,  0, 12,
                     'f', 0, 0,    0xC0, 0x3F, 15, 's', 0x81, 'x',  0,    16, 0}));
    EXPECT_EQ(CodeOf("set a = (a - b) % 7 != 2 == 0 / 1\n"),
              (Bytes{2, 0, 0x80, 1, 32, 0, 0x80, 32, 1, 0x80, 8, 'b', 7, 6, 'b', 2, 10, 'b', 0, 'b', 1, 5, 9, 0}));
    // A leading zero does not mean octal: 010 is ten.
    EXPECT_EQ(CodeOf("set a = 010 + 0x10\n"), (Bytes{2, 0, 0x80, 1, 'b', 10, 'b', 16, 7, 0}));
    // The prefixes force a wider form than the value needs. The comparisons share one precedence
    // and group from the left.
    EXPECT_EQ(CodeOf("set a = b:1 + w:1 + d:1 >= 2 > 3 <= 4\n"),
              (Bytes{2, 0, 0x80, 1, 'b', 1, 'w', 1, 0, 7, 'd', 1, 0, 0, 0, 7, 'b', 2, 13, 'b', 3, 14, 'b', 4, 11, 0}));
}

TEST(Qasm, LabelsCallsAndLists) {
    // Targets are 4-byte offsets from the start of the section's code. The if takes 13 bytes and
    // the switch 14, so end, used before it is defined, is 27.
    EXPECT_EQ(CodeOf("top:\n  if a, top, end\n  switch b, top, end\nend:\n  goto top\n"),
              (Bytes{7,    32, 0, 0x80, 0, 0, 0, 0,  0, 27, 0, 0, 0, 8, 32, 1,
                     0x80, 0,  2, 0,    0, 0, 0, 27, 0, 0,  0, 4, 0, 0, 0,  0}));
    // Each argument starts with a tag: 1 for an expression, which ends in 0, and 0 for a
    // reference. A reference to none is 0xFFFF.
    EXPECT_EQ(CodeOf("call x(a + 1, &b, &none)\n"),
              (Bytes{5, 'x', 0, 3, 1, 32, 0, 0x80, 'b', 1, 7, 0, 0, 1, 0x80, 0, 0xFF, 0xFF}));
    EXPECT_EQ(CodeOf("call x\n"), (Bytes{5, 'x', 0, 0}));
    // A list is a count byte and its references, so the empty one is a single 0.
    EXPECT_EQ(CodeOf("effect 2, 0, [l, none], []\n"), (Bytes{13, 2, 'b', 0, 0, 2, 2, 0x80, 0xFF, 0xFF, 0}));
    EXPECT_EQ(CodeOf("datasave \"f\", a, b\n"), (Bytes{28, 's', 'f', 0, 0, 2, 0, 0x80, 1, 0x80}));
    EXPECT_EQ(CodeOf("choice a, l\n"), (Bytes{11, 0, 0x80, 1, 2, 0x80}));
    EXPECT_EQ(CodeOf("cleartext\ncleartext t\n"), (Bytes{12, 0, 12, 1, 3, 0x80}));
    // Both commands share code 23; the byte after it tells whether a layer reference follows.
    EXPECT_EQ(CodeOf("grab l, 1, 2\nscreenshot \"p\"\n"),
              (Bytes{23, 1, 2, 0x80, 'b', 1, 0, 'b', 2, 0, 23, 0, 's', 'p', 0, 0}));
}

TEST(Qasm, PropertyPairsByType) {
    // The property decides the form of its value: x takes an expression ending in 0, image a bare
    // reference, label a string without the 's' tag. A bare #11 has no value but still counts
    // among the five pairs.
    EXPECT_EQ(CodeOf("prop l, x = 1, image = b, #11, label = \"go\", visible = 0\n"),
              (Bytes{3, 2, 0x80, 5, 2, 'b', 1, 0, 8, 1, 0x80, 11, 17, 'g', 'o', 0, 1, 'b', 0, 0}));
    EXPECT_EQ(CodeOf("prop t, font = \"f\", speed = 2, #40\n"),
              (Bytes{3, 3, 0x80, 3, 0, 's', 'f', 0, 0, 10, 'b', 2, 0, 40}));
    EXPECT_EQ(CodeOf("prop s, loop = 1, effect = 3, pan = -1\n"),
              (Bytes{3, 4, 0x80, 3, 0, 'b', 1, 0, 3, 3, 1, 'b', 1, 1, 0}));
    EXPECT_EQ(CodeOf("prop a\n"), (Bytes{3, 0, 0x80, 0}));
    // An int has no properties of its own, so "as sound" names the type whose property numbers
    // apply.
    EXPECT_EQ(CodeOf("prop a as sound, volume = 5\n"), (Bytes{3, 0, 0x80, 1, 2, 'b', 5, 0}));
}

TEST(Qasm, LocalsShadowGlobalsAndRawBytes) {
    // A raw string gets no closing zero. The items take 2 + 2 + 4 + 4 + 2 + 2 + 4 + 2 = 22 bytes,
    // which is the offset of l.
    EXPECT_EQ(
        CodeOf("raw 1 2 w:0x1234 d:-1 f:1 ref:a ref:@0x9000 target:l \"ab\"\nl:\n", "global int a\n"),
        (Bytes{1, 2, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x80, 0x3F, 0, 0x80, 0, 0x90, 22, 0, 0, 0, 'a', 'b'}));
    Bytes file = qasm::Assemble("global int a\nsection x\n  local str a\n  set a = 1\n");
    // The reference is 0, 0 and not 0, 0x80: without the high bit it means local 0.
    EXPECT_EQ(Bytes(file.end() - 7, file.end()), (Bytes{2, 0, 0, 1, 'b', 1, 0}));
}

TEST(Qasm, ErrorsNameTheLineAndColumn) {
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {
        {"set a = 1\n", "1:1: a command outside any section"},
        {"section x\n  set q = 1\n", "2:7: unknown variable 'q'"},
        {"section x\n\n  goto nowhere\n", "3:8: unknown label 'nowhere'"},
        {"section x\n  frobnicate\n", "2:3: unknown command 'frobnicate'"},
        {"global int a\nsection x\n  set a = (1 + 2\n", "3:17: expected ')' at the end of the line"},
        {"section x\n  set\n", "2:6: expected a variable at the end of the line"},
        {"section x\n  quit\n  local int a\n", "3:3: locals must come before the section's code"},
        {"global layer l\nsection x\n  prop l, size = 3\n", "3:11: unknown property 'size'"},
        {"global int a\nsection x\n  prop a, x = 3\n", "3:11: this variable has no properties"},
        {"section x\n  text none, \"abc\n", "2:18: unterminated string"},
        {"section x\n  set a = \"\\q\"\n", "2:12: unknown escape \\q"},
        {"section x\n  set a = 1 $ 2\n", "2:13: unexpected character '$'"},
        {"section x\na:\na:\n", "3:1: label 'a' defined twice"},
        // A call or change of a section the file lacks would stop the game with no word.
        {"section x\n  call y\n  call x\n", "2:8: no section named 'y'"},
        {"section x\n  change \"y z\"\nsection y\n", "2:10: no section named 'y z'"},
        {"section x\n  call later(1)\nsection Later\n", "2:8: no section named 'later'"},
        {"extern a, \"b c\"\nsection x\n  call a\n  change \"b c\"\n  call d\n", "5:8: no section named 'd'"},
    };
    for (auto& c : cases) {
        try {
            qasm::Assemble(c.source);
            ADD_FAILURE() << "no error for " << c.source;
        } catch (const qasm::Error& e) {
            // Only the start is compared, so a message may go on after the expected text.
            EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(c.message)), c.message) << c.source;
        }
    }
}

TEST(Qasm, WritesAScrambledFileWithItsCheckValue) {
    qirtest::TempDir dir;
    std::string path = dir / "s.qsc";
    qasm::AssembleToFile("dataid 7\nsection _init\n  quit\n", path);
    auto stored = dir.Read("s.qsc");
    Bytes plain = qasm::Assemble("dataid 7\nsection _init\n  quit\n");
    ASSERT_EQ(stored.size(), plain.size());
    // The first six bytes are left out: the magic stays readable, and the next two, zero in the
    // plain file, may differ for the check value alone.
    EXPECT_NE(Bytes(stored.begin() + 6, stored.end()), Bytes(plain.begin() + 6, plain.end()));
    CMyFile f;
    ASSERT_TRUE(f.Open(path.c_str(), "rb"));
    EXPECT_TRUE(f.CheckMagic("QSCR"));
    f.SelectTable(1);
    EXPECT_TRUE(f.VerifyChecksum());
    // The data id sits at byte 6, so the reader must stand there again after verifying.
    EXPECT_EQ(f.ReadU32(), 7u);
}

}  // namespace

namespace {

// A section whose code runs off its end returns instead of running into the
// next section's header.
class QasmSections : public ScriptTest {};

TEST_F(QasmSections, RunningOffTheEndReturns) {
    MSG m;
    // A WM_QUIT left by an earlier test would fail the last check.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    // Section b's header, with no locals, would read as the quit command.
    Load("global int n\nsection _init\n  call a\nsection a\n  set n += 1\nsection b\n  set n += 100\n");
    // Load has already run _init, which called a; 101 would mean that b's code ran too.
    EXPECT_EQ(Int(0), 1);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

}  // namespace
