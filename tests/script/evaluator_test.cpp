#include <functional>
#include <memory>
#include <random>

#include "script/var_factory.h"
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

// The int path's chains of operations and its branches meet a fault as the
// bytes do: the bytes raise it, and the stream stops where theirs stops.
TEST_F(Evaluator, IntPathFaultsStopWhereTheBytesStop) {
    const struct {
        const char* code;
        const char* message;
        int32_t at;  // where the error stops, from the code start
        int32_t k;
    } cases[] = {
        // b 10, var i, div: the division by i (0) raises after its code.
        {"  set k = 10 / i - 1\n", "/演算で0による除算が行われました", 10, 5},
        {"  set k = 7 - 3 + 1\n  set k *= 2 - 4 / 2\n  set k = k - 1\n", "", 0, -1},
        // A branch on ints whose target lies too far: read up to that target.
        {"  raw 7 98 1 98 2 12 0 d:4294967280 d:15\n  set k = 1\n", "ジャンプ先4294967280にジャンプできません", 11, 5},
        {"  raw 7 98 2 98 1 12 0 d:4294967280 d:15\n  set k = 1\n", "", 0, 1},
    };
    for (const auto& c : cases) {
        Load(std::string("global int k\nsection _init\n  set k = 5\nsection t\n  local int i\n") + c.code);
        EXPECT_EQ(ErrorOf([] { qirCall("t"); }), c.message) << c.code;
        if (*c.message) {
            ASSERT_EQ(g_Sections.size(), 1u);
            EXPECT_EQ(g_Sections[0]->Tell() - (int32_t)g_Sections[0]->m_CodeStart, c.at) << c.code;
        }
        EXPECT_EQ(Int(0), c.k) << c.code;
        TearDown();
        SetUp();
    }
}

// The decoded evaluation, kept and used again, against the evaluation from
// the bytes: on generated expressions, most of them well formed, some cut
// off by the end of the file, into every kind of destination and mode, the
// same value, the same error and the same stream position, every pass.
TEST_F(Evaluator, DecodedEvaluationAgreesWithTheBytes) {
    std::mt19937 rng(12345);
    const char* refs[] = {"ref:gf", "ref:gi", "ref:gl", "ref:gs", "ref:go", "ref:li", "ref:ls", "w:0x8009", "w:0xFFFF"};
    const char* texts[] = {"\"\"", "\"5\"", "\"abc\"", "\"-3x\""};
    const int ops[] = {OpNeg, OpMul, OpDiv, OpMod, OpAdd, OpSub, OpEq, OpNe, OpLe,
                       OpLt,  OpGe,  OpGt,  OpAnd, OpOr,  2,     3,    200};
    auto passes = [](CSection& s, bool bytes, int destType, int mode) {
        std::string out;
        for (int pass = 0; pass < 3; ++pass) {
            std::unique_ptr<CVar> dest(destType >= 0 ? CreateVar(destType) : nullptr);
            if (destType >= kTypeFlg && destType <= kTypeStr) dest->SetStr("7");
            s.Seek((int32_t)s.m_CodeStart, 0);
            out += ErrorOf([&] { bytes ? s.EvaluateBytes(dest.get(), mode) : s.Evaluate(dest.get(), mode); });
            if (destType >= kTypeFlg && destType <= kTypeStr) out += "=" + dest->GetStr();
            out += "@" + std::to_string(s.Tell() - (int32_t)s.m_CodeStart) + ";";
        }
        return out;
    };
    std::string raw;
    bool strings = false;  // texts joined: str operands and + alone
    auto operand = [&] {
        if (strings && rng() % 3) {
            raw += rng() % 2 ? std::string(" 115 ") + texts[rng() % 4] + " 0" : rng() % 2 ? " 32 ref:gs" : " 32 ref:ls";
            return;
        }
        switch (rng() % 12) {
            case 0:
            case 1:
            case 2:
            case 3: raw += rng() % 2 ? " 32 ref:gi" : " 32 ref:li"; break;
            case 4:
            case 5: raw += " 98 " + std::to_string(rng() % 256); break;
            case 6: raw += " 100 d:" + std::to_string(rng() % 4 ? (int)(rng() % 7) - 3 : INT32_MIN); break;
            case 7: raw += " 119 w:" + std::to_string(rng() % 65536); break;
            case 8:
            case 9: raw += std::string(" 32 ") + refs[rng() % 9]; break;
            case 10: raw += " 102 f:" + std::to_string((int)(rng() % 9) - 4) + ".5"; break;
            default: raw += std::string(" 115 ") + texts[rng() % 4] + " 0"; break;
        }
    };
    // Well formed: an operand, a negation, or two expressions and an operator
    // (one that makes a flg only at the top, since flags take no arithmetic).
    std::function<void(int)> expression = [&](int size) {
        if (size <= 1 || rng() % 4 == 0) return operand();
        if (!strings && rng() % 8 == 0) {
            expression(size - 1);
            raw += " 1";
            return;
        }
        expression(size / 2);
        expression(size / 2);
        raw += " " + std::to_string(strings && size < 8 ? OpAdd : ops[1 + rng() % (size == 8 ? 13 : 5)]);
    };
    int values = 0;
    for (int trial = 0; trial < 600; ++trial) {
        raw.clear();
        strings = rng() % 4 == 0;
        if (rng() % 5) {
            expression(8);
        } else {
            for (int i = 0, n = 1 + rng() % 8; i < n; ++i) {
                if (rng() % 2)
                    operand();
                else
                    raw += " " + std::to_string(ops[rng() % 17]);
            }
        }
        if (rng() % 8) raw += " 0";  // else the file ends inside it
        Load(
            "global flg gf\nglobal int gi\nglobal flo gl\nglobal str gs\nglobal layer go\nsection _init\n"
            "section s\n  local int li\n  local str ls\n  raw" +
            raw + "\n");
        G(0)->SetInt(rng() % 2);
        G(1)->SetInt((int)(rng() % 7) - 3);
        G(2)->SetFlo(((int)(rng() % 7) - 3) * 0.5f);
        G(3)->SetStr(texts[rng() % 4]);
        const int dests[] = {kTypeInt, kTypeInt, kTypeFlg, kTypeFlo, kTypeStr, kTypeLayer, -1};
        const int destType = strings ? kTypeStr : dests[rng() % 7];
        const int mode = strings ? 1 + rng() % 2 : rng() % 5 ? 1 + rng() % 6 : rng() % 2 * 7;
        CSection decoded("s", nullptr), bytes("s", nullptr);
        for (CSection* s : {&decoded, &bytes}) s->m_Locals[0]->SetInt(3);
        std::string got = passes(decoded, false, destType, mode);
        EXPECT_EQ(got, passes(bytes, true, destType, mode)) << raw << " into " << destType << " by " << mode;
        values += got[0] == '=';
        TearDown();
        SetUp();
    }
    EXPECT_GT(values, 100);  // values, not only errors, were compared
}

}  // namespace
