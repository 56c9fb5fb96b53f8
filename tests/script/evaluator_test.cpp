#include "tests/support/script_test.h"

namespace {

using Evaluator = ScriptTest;

TEST_F(Evaluator, InfixCompilesToThePostfixCode) {
    Load(R"(
global int a, b, c, d
global str s
global flo f
global flg t, u
section _init
  set a = 2 + 3 * 4 - -1
  set b = (2 + 3) * 4 % 7
  set c = 1 + "2"
  set s = "a" + 1
  set d = 10 > "9"
  set f = 7 / 2.0
  set t = 1 < 2 && 2 < 3 || 0
  set u = f == 3
)");
    EXPECT_EQ(Int(0), 15);
    EXPECT_EQ(Int(1), 6);
    EXPECT_EQ(Int(2), 3);
    EXPECT_EQ(Str(4), "a1");
    EXPECT_EQ(Int(3), 1);
    EXPECT_EQ(G(5)->GetFlo(), 3.0f);  // the int left value decides: 7 / 2
    EXPECT_TRUE(G(6)->GetFlg());
    EXPECT_TRUE(G(7)->GetFlg());
}

TEST_F(Evaluator, RawCodes) {
    Load(R"(
global int a, b, c, d, e
global flg t, u
section _init
  raw 2 ref:a 1  98 200  2 1 0        ; a skipped code, then a negation
  set b = b:255
  set c = w:65535
  set d = d:0xFFFFFFFF
  raw 2 ref:e 1  98 1 98 2 0          ; two values left: the last counts
  raw 2 ref:t 1  32 ref:u 32 ref:u 9 0  ; two false flags are equal
  raw 2 ref:u 1  32 ref:t 32 ref:t 10 0
)");
    EXPECT_EQ(Int(0), -200);
    EXPECT_EQ(Int(1), 255);
    EXPECT_EQ(Int(2), 65535);
    EXPECT_EQ(Int(3), -1);
    EXPECT_EQ(Int(4), 2);
    EXPECT_TRUE(G(5)->GetFlg());
    EXPECT_FALSE(G(6)->GetFlg());
}

TEST_F(Evaluator, AndOrTruthTable) {
    Load(R"(
global flg a, b, c, d, e, f
section _init
  set a = 1 && 0
  set b = 0 && 1
  set c = 2 && "x"
  set d = 0 || ""
  set e = 0 || 1
  set f = "" || 0.5
)");
    bool expected[] = {false, false, true, false, true, true};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(G(i)->GetFlg(), expected[i]) << i;
}

TEST_F(Evaluator, AssignmentModes) {
    Load(R"(
global int a, b, c, d
global str s
section _init
  set a = 7
  set a %= 3
  set b = 7
  set b /= 3
  set c = 5
  set c += "4"
  set c -= 1
  set c *= 2
  set s = "ab"
  set s += 12
  set d = 9
  set d #7          ; an empty expression tests no mode
)");
    EXPECT_EQ(Int(0), 1);
    EXPECT_EQ(Int(1), 2);
    EXPECT_EQ(Int(2), 16);
    EXPECT_EQ(Str(4), "ab12");
    EXPECT_EQ(Int(3), 9);
}

TEST_F(Evaluator, Faults) {
    struct Case {
        const char* code;
        const char* message;
    } cases[] = {
        {"set a #7 1", "無効な演算子が使われました"},
        {"set none = 1", "代入先の変数が指定されていません"},
        {"set a = 1 + 2 + 3 + 4 + \"\" + (1 + (2 + (3 + (4 + 5))))", "式が複雑すぎます"},
        {"raw 2 ref:a 1 98 1 7 0", "式の値が足りません"},
        {"raw 2 ref:a 1 1 0", "式の値が足りません"},
        {"raw 2 ref:a 1 32 w:0xFFFF 0", "式の変数が指定されていません"},
        {"raw 2 ref:a 1 32 w:5 0", "ローカル変数5がありません"},
        {"raw 2 ref:a 1 32 w:0x8009 0", "グローバル変数9がありません"},
        {"set a = 1 - \"x\" - 2", ""},
        {"set s = -\"x\"", "-演算ができません"},
        {"set a = obj", "変数の型が異常です"},
        {"raw 2 ref:a 1 98 1", "式の途中でスクリプトファイルが終わっています"},
        {"raw 2 ref:a 1 115 \"abc\"", "式の途中でスクリプトファイルが終わっています"},
    };
    for (auto& c : cases) {
        std::string source = "global int a\nglobal str s\nglobal layer obj\nsection _init\n  ";
        std::string message = ErrorOf([&] { Load(source + c.code + "\n"); });
        EXPECT_EQ(message, c.message) << c.code;
        TearDown();
        SetUp();
    }
}

TEST_F(Evaluator, StringOperandsUpTo511Bytes) {
    std::string s511(511, 'x');
    Load("global str s\nsection _init\n  set s = \"" + s511 + "\"\n");
    EXPECT_EQ(Str(0), s511);
    TearDown();
    SetUp();
    std::string message =
        ErrorOf([&] { Load("global str s\nsection _init\n  raw 2 ref:s 1 115 \"" + s511 + "y\" 0 0\n"); });
    EXPECT_EQ(message, "式の文字列が長すぎます");
}

TEST_F(Evaluator, DestinationKeepsItsValueWhenTheExpressionFails) {
    std::string message =
        ErrorOf([&] { Load("global int a\nsection _init\n  set a = 5\n  set a = 1 + 2 + (\"x\" * 2)\n"); });
    EXPECT_EQ(message, "*演算ができません");
    EXPECT_EQ(Int(0), 5);
}

// An expression evaluated again and again gives what its bytes give each
// time: the types of the variables it reads may change between passes.
TEST_F(Evaluator, EveryPassFollowsTheVariablesTypes) {
    Load(R"(
global int gi
global str gs, out
section _init
  set gi = 5
  set gs = "05"
section a
  call use(&gi)
section b
  call use(&gs)
section use
  local int x
  set out = out + (x + 1) + (x == 5) + ","
)");
    for (const char* name : {"a", "b", "a", "b"}) {
        qirCall(name);
        ClearSectionStack();
    }
    EXPECT_EQ(Str(2), "6ON,051OFF,6ON,051OFF,");
}

// A run-time error on a later pass stops the stream where it stops on the
// first: inside the expression, after the operation that raised it.
TEST_F(Evaluator, AnErrorOnALaterPassStopsWhereTheBytesStop) {
    Load(R"(
global int k
section _init
section loop
  local int i
top:
  set i += 1                ; 7 bytes
  set k = 10 / (3 - i)      ; code, ref, mode, b 10, b 3, var i, sub, div
  goto top
)");
    EXPECT_EQ(ErrorOf([] { qirCall("loop"); }), "/演算で0による除算が行われました");
    ASSERT_EQ(g_Sections.size(), 1u);
    EXPECT_EQ(g_Sections[0]->Tell() - (int32_t)g_Sections[0]->m_CodeStart, 20);
    EXPECT_EQ(Int(0), 10);
}

}  // namespace
