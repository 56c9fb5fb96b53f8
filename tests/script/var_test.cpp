/*
 * Exercises the script value classes directly, without loading a script: conversions, operators,
 * comparisons, the binary save form and references. The table-driven tests describe operands as
 * short texts that Make turns into variables, and ErrorOf hands back the message of a raised error
 * so it can be compared. Two rules run through the cases: the left operand's type decides how the
 * right one is read, and arithmetic changes the left operand in place. The last test covers how
 * the exception itself shortens long messages.
 */
#include "script/var.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

#include "file/my_file.h"
#include "script/data.h"
#include "script/var_ptr.h"
#include "script/var_table.h"
#include "tests/support/exec_error.h"
#include "tests/support/temp_dir.h"

namespace {

// "i:3" int, "f:2.5" flo, "s:ab" str, "b:1" flg.
std::unique_ptr<CVar> Make(const std::string& want) {
    // Drops the type letter and the colon, so "s:" gives an empty text. A spec needs at least
    // these two characters.
    std::string v = want.substr(2);
    std::unique_ptr<CVar> var;
    switch (want[0]) {
        case 'b':
            var = std::make_unique<CVarFlg>();
            var->SetFlg(v == "1");
            break;
        case 'i':
            var = std::make_unique<CVarInt>();
            // Read as 64 bits and then narrowed, so a value outside int does not make the parse
            // throw.
            var->SetInt((int32_t)std::stoll(v));
            break;
        case 'f':
            var = std::make_unique<CVarFlo>();
            var->SetFlo(v == "nan" ? NAN : std::stof(v));
            break;
        // Any letter other than b, i or f ends up here as a str.
        default: var = std::make_unique<CVarStr>(v.c_str()); break;
    }
    return var;
}

using qirtest::ErrorOf;

// Both parsers skip leading blanks, take the longest numeric start and ignore the rest; without
// digits the result is 0. TextToInt clamps at the int limits instead of wrapping. In TextToFlo,
// "0x10" stops after the 0, and " -2e" drops the exponent because it has no digits.
TEST(Conversions, TextToNumbers) {
    EXPECT_EQ(TextToInt("  12xyz"), 12);
    EXPECT_EQ(TextToInt("-7"), -7);
    EXPECT_EQ(TextToInt("+5"), 5);
    EXPECT_EQ(TextToInt("abc"), 0);
    EXPECT_EQ(TextToInt("99999999999"), INT_MAX);
    EXPECT_EQ(TextToInt("-99999999999"), INT_MIN);
    EXPECT_EQ(TextToInt("-2147483648"), INT_MIN);
    EXPECT_EQ(TextToFlo("1.5e2"), 150.0f);
    EXPECT_EQ(TextToFlo(".5"), 0.5f);
    EXPECT_EQ(TextToFlo("x1"), 0.0f);
    EXPECT_EQ(TextToFlo("0x10"), 0.0f);  // decimal only
    EXPECT_EQ(TextToFlo("inf"), 0.0f);
    EXPECT_EQ(TextToFlo(" -2e"), -2.0f);
}

// The fraction is cut toward zero. Whatever does not fit an int gives INT_MIN, even a large
// positive value such as 3.0e9, so the sign of the result says nothing about the input there.
TEST(Conversions, FloToIntTruncatesAndSaturatesToLeast) {
    EXPECT_EQ(FloToInt(2.9f), 2);
    EXPECT_EQ(FloToInt(-2.9f), -2);
    EXPECT_EQ(FloToInt(3.0e9f), INT_MIN);
    EXPECT_EQ(FloToInt(-3.0e9f), INT_MIN);
    EXPECT_EQ(FloToInt(NAN), INT_MIN);
}

// A flo is written with six decimals and no exponent. 1e10 comes out exact because it is 9765625 *
// 2^10, and 9765625 fits a float's 24-bit significand.
TEST(Conversions, Texts) {
    struct Case {
        const char* want;
        const char* text;
    } cases[] = {
        {"i:-15", "-15"}, {"f:1.5", "1.500000"}, {"f:-0.25", "-0.250000"}, {"f:1e10", "10000000000.000000"},
        {"b:1", "ON"},    {"b:0", "OFF"},        {"f:nan", "nan"},
    };
    for (auto& c : cases) EXPECT_EQ(Make(c.want)->GetStr(), c.text) << c.want;
    CVarStr s;
    s.SetInt(-3);
    EXPECT_EQ(s.m_Value, "-3");
}

// A str is true when it is not empty, whatever it says, so a flg turned into the text "OFF" reads
// back as true. NaN counts as true because it is not equal to 0.
TEST(Conversions, Flags) {
    struct Case {
        const char* want;
        bool flag;
    } cases[] = {{"s:", false}, {"s:0", true}, {"s:OFF", true}, {"f:nan", true}, {"f:0", false}, {"i:-1", true}};
    for (auto& c : cases) EXPECT_EQ(Make(c.want)->GetFlg(), c.flag) << c.want;
}

// Variables start as off, 0 or empty without a setter call, and an empty str converts to false and
// 0.
TEST(Conversions, StartValues) {
    EXPECT_EQ(CVarFlg().GetStr(), "OFF");
    EXPECT_EQ(CVarInt().GetInt(), 0);
    EXPECT_EQ(CVarFlo().GetStr(), "0.000000");
    EXPECT_FALSE(CVarStr().GetFlg());
    EXPECT_EQ(CVarStr().GetInt(), 0);
}

enum Op { Add, Sub, Mul, Div, Mod };

// The right operand is converted first: 10 * 2.9 is 10 * 2 = 20, and "x" adds 0. Int overflow
// wraps, so 65536 * 65536 = 2^32 leaves 0. A remainder takes the sign of the left operand.
// Division by zero is an ordinary inf or nan for flo, while int raises an error.
TEST(Operators, LeftOperandDecides) {
    struct Case {
        const char* left;
        Op op;
        const char* right;
        const char* result;
        int type;
    } cases[] = {
        {"i:3", Add, "s:4", "7", kTypeInt},
        {"i:3", Add, "s:x", "3", kTypeInt},
        {"s:a", Add, "i:5", "a5", kTypeStr},
        {"s:a", Add, "f:0.5", "a0.500000", kTypeStr},
        {"s:a", Add, "b:1", "aON", kTypeStr},
        {"i:-7", Div, "i:2", "-3", kTypeInt},
        {"i:-7", Mod, "i:3", "-1", kTypeInt},
        {"i:7", Mod, "i:-3", "1", kTypeInt},
        {"i:2147483647", Add, "i:1", "-2147483648", kTypeInt},
        {"i:-2147483648", Sub, "i:1", "2147483647", kTypeInt},
        {"i:65536", Mul, "i:65536", "0", kTypeInt},
        {"i:10", Mul, "f:2.9", "20", kTypeInt},
        {"f:1", Div, "f:0", "inf", kTypeFlo},
        {"f:-1", Div, "f:0", "-inf", kTypeFlo},
        {"f:5.5", Mod, "f:2", "1.500000", kTypeFlo},
        {"f:-5.5", Mod, "f:2", "-1.500000", kTypeFlo},
        {"f:1", Mod, "f:0", "nan", kTypeFlo},
    };
    for (auto& c : cases) {
        auto l = Make(c.left);
        auto r = Make(c.right);
        CVar* out = nullptr;
        switch (c.op) {
            case Add: out = l->Add(*r); break;
            case Sub: out = l->Sub(*r); break;
            case Mul: out = l->Mul(*r); break;
            case Div: out = l->Div(*r); break;
            case Mod: out = l->Mod(*r); break;
        }
        // The operator returns the left operand itself, not a new object, so the caller gets
        // nothing extra to delete.
        EXPECT_EQ(out, l.get());
        // Comparing as text also covers nan, which would never equal itself as a number.
        EXPECT_EQ(l->GetStr(), c.result) << c.left << " op " << c.op << " " << c.right;
        EXPECT_EQ(l->GetType(), c.type);
    }
}

// These also work in place, which is why two calls of Not take 5 to 0 and then to 1. Neg of
// INT_MIN wraps to itself. On a flo, Not and BitNot leave the value as it is and raise nothing.
TEST(Operators, OneOperand) {
    CVarInt i;
    i.SetInt(5);
    EXPECT_EQ(i.Not()->GetInt(), 0);
    EXPECT_EQ(i.Not()->GetInt(), 1);
    i.SetInt(0);
    EXPECT_EQ(i.BitNot()->GetInt(), -1);
    i.SetInt(INT_MIN);
    EXPECT_EQ(i.Neg()->GetInt(), INT_MIN);
    CVarFlo f;
    f.SetFlo(2.5f);
    f.Not();
    f.BitNot();
    EXPECT_EQ(f.m_Value, 2.5f);
    EXPECT_EQ(f.Neg()->GetFlo(), -2.5f);
}

// The right operand is 0 in each row, yet flg reports an unsupported operation for Div: the type
// is refused before the divisor matters.
TEST(Operators, RefusedOperationsRaiseAndChangeNothing) {
    struct Case {
        const char* left;
        Op op;
        const char* message;
    } cases[] = {
        {"s:ab", Mul, "*演算ができません"},
        {"s:ab", Mod, "%演算ができません"},
        {"s:ab", Sub, "-演算ができません"},
        {"b:1", Add, "+演算ができません"},
        {"b:1", Div, "/演算ができません"},
        {"i:5", Div, "/演算で0による除算が行われました"},
        {"i:5", Mod, "%演算で0による除算が行われました"},
    };
    for (auto& c : cases) {
        auto l = Make(c.left);
        // Taken before the call, to show that a refused operation leaves the left operand as it
        // was.
        std::string before = l->GetStr();
        CVarInt zero;
        std::string message = ErrorOf([&] {
            switch (c.op) {
                case Add: l->Add(zero); break;
                case Sub: l->Sub(zero); break;
                case Mul: l->Mul(zero); break;
                case Div: l->Div(zero); break;
                case Mod: l->Mod(zero); break;
            }
        });
        EXPECT_EQ(message, c.message) << c.left;
        EXPECT_EQ(l->GetStr(), before);
    }
    EXPECT_EQ(ErrorOf([] { CVarStr().Neg(); }), "-演算ができません");
    EXPECT_EQ(ErrorOf([] { CVarFlg().Neg(); }), "-演算ができません");
    // INT_MIN / -1 would be 2147483648, one more than INT_MAX. Unlike Add, Sub and Mul this does
    // not wrap but raises, and Mod does the same although the remainder would be 0.
    CVarInt least, minusOne;
    least.SetInt(INT_MIN);
    minusOne.SetInt(-1);
    EXPECT_EQ(ErrorOf([&] { least.Div(minusOne); }), "/演算の結果がint型の範囲を超えました");
    EXPECT_EQ(ErrorOf([&] { least.Mod(minusOne); }), "%演算の結果がint型の範囲を超えました");
    EXPECT_EQ(least.m_Value, INT_MIN);
}

// The conversion makes comparison depend on the order of operands: 2 equals 2.9, which becomes 2,
// but 2.9 does not equal 2, which becomes 2.0. Two strs compare byte by byte, so "10" is less than
// "9".
TEST(Comparisons, RightConvertedToLeftType) {
    struct Case {
        const char* left;
        const char* right;
        bool equal, less;
    } cases[] = {
        {"i:2", "f:2.9", true, false},      {"f:2.9", "i:2", false, false}, {"b:1", "i:5", true, false},
        {"b:0", "b:1", false, true},        {"b:0", "b:0", true, false},    {"s:abc", "s:abd", false, true},
        {"s:10", "s:9", false, true},       {"s:ab", "s:abc", false, true}, {"s:7", "i:7", true, false},
        {"s:z", "s:\x81\x40", false, true},  // bytes compare unsigned
        {"i:10", "s:9", false, false},
    };
    for (auto& c : cases) {
        auto l = Make(c.left), r = Make(c.right);
        EXPECT_EQ(l->Equal(*r), c.equal) << c.left << " == " << c.right;
        // The remaining four results are derived from equal and less. This holds only for ordered
        // values, so nan has its own checks after the loop.
        EXPECT_EQ(l->NotEqual(*r), !c.equal) << c.left << " != " << c.right;
        EXPECT_EQ(l->Less(*r), c.less) << c.left << " < " << c.right;
        EXPECT_EQ(l->GreaterEqual(*r), !c.less) << c.left << " >= " << c.right;
        EXPECT_EQ(l->LessEqual(*r), c.less || c.equal) << c.left << " <= " << c.right;
        EXPECT_EQ(l->Greater(*r), !c.less && !c.equal) << c.left << " > " << c.right;
    }
    auto nan = Make("f:nan"), one = Make("f:1");
    EXPECT_FALSE(nan->Equal(*nan));
    EXPECT_TRUE(nan->NotEqual(*one));
    EXPECT_FALSE(nan->Less(*one));
    // Less is false here too, so GreaterEqual cannot be computed as the negation of Less.
    EXPECT_FALSE(nan->GreaterEqual(*one));
}

TEST(Values, SaveFormsLoadBack) {
    qirtest::TempDir dir;
    std::string path = dir / "v.bin";
    CVarFlg f;
    f.SetFlg(true);
    CVarInt i;
    i.SetInt(-123456);
    CVarFlo fl;
    fl.SetFlo(-0.375f);
    CVarStr s((std::string(5000, 'x') + "y").c_str());  // beyond 4095 bytes
    CVarInt after;
    after.SetInt(77);
    // Stays empty: the table serves to save references as indexes, and the plain types here need
    // no entry.
    std::vector<CVar*> table;
    {
        CMyFile out;
        ASSERT_TRUE(out.Open(path.c_str(), "wb"));
        out.SelectTable(2);
        for (CVar* v : std::initializer_list<CVar*>{&f, &i, &fl, &s, &after}) v->Save(&out, table);
    }
    // A flg takes 1 byte, int and flo 4 each, and a str its bytes plus a terminator: 5001 + 1 =
    // 5002.
    EXPECT_EQ(dir.Read("v.bin").size(), 1u + 4 + 4 + 5002 + 4);
    CVarFlg f2;
    CVarInt i2, after2;
    CVarFlo fl2;
    CVarStr s2;
    CMyFile in;
    ASSERT_TRUE(in.Open(path.c_str(), "rb"));
    in.SelectTable(2);
    for (CVar* v : std::initializer_list<CVar*>{&f2, &i2, &fl2, &s2, &after2}) v->Load(&in, table);
    EXPECT_TRUE(f2.m_Value);
    EXPECT_EQ(i2.m_Value, -123456);
    EXPECT_EQ(fl2.m_Value, -0.375f);
    EXPECT_EQ(s2.m_Value, s.m_Value);
    // The value behind the long str proves that loading it stopped exactly after its terminator.
    EXPECT_EQ(after2.m_Value, 77);
}

// The local class overrides only Load, Save and GetType, so the other calls reach the versions in
// CVar.
TEST(Objects, BaseFormsRaise) {
    // A class that keeps every base form, as script objects do.
    struct CObject : CVar {
        void Load(CMyFile*, std::vector<CVar*>&) override {}
        void Save(CMyFile*, std::vector<CVar*>&) override {}
        int GetType() override { return kTypeLayer; }
    } object;
    CVarInt i;
    EXPECT_EQ(ErrorOf([&] { object.GetInt(); }), "int型に変換できません");
    EXPECT_EQ(ErrorOf([&] { object.SetStr("a"); }), "str型の代入ができません");
    EXPECT_EQ(ErrorOf([&] { object.Assign(i); }), "データの代入ができません");
    EXPECT_EQ(ErrorOf([&] { object.Greater(i); }), ">比較ができません");
    // Assign asks the right side for an int, so the error speaks of the conversion and not of the
    // assignment.
    EXPECT_EQ(ErrorOf([&] { i.Assign(object); }), "int型に変換できません");
    EXPECT_EQ(object.Deref(), &object);
}

// A reference may point to another reference; Deref follows the chain to the end, while GetType
// still answers kTypeRef. Add on a reference changes the target, 4 + 1 = 5, and returns the
// target, not the reference.
TEST(References, ForwardToTheFinalTarget) {
    CVarInt target;
    target.SetInt(4);
    CVarPtr first(&target);
    CVarPtr second(&first);
    EXPECT_EQ(second.GetType(), kTypeRef);
    EXPECT_EQ(second.Deref(), &target);
    CVarInt one;
    one.SetInt(1);
    EXPECT_EQ(first.Add(one), &target);
    EXPECT_EQ(target.m_Value, 5);
    EXPECT_TRUE(first.Equal(one) == false && first.Greater(one));
    EXPECT_EQ(first.GetStr(), "5");
}

// GetType is the exception: it answers without needing a target.
TEST(References, WithoutTargetEveryOperationRaises) {
    CVarPtr none;
    CVarInt i;
    const char* message = "参照先の変数がありません";
    EXPECT_EQ(ErrorOf([&] { none.GetInt(); }), message);
    EXPECT_EQ(ErrorOf([&] { none.Deref(); }), message);
    EXPECT_EQ(ErrorOf([&] { none.Assign(i); }), message);
    EXPECT_EQ(ErrorOf([&] { none.Less(i); }), message);
    EXPECT_EQ(none.GetType(), kTypeRef);
}

TEST(References, SaveAsIndexAndLoadBack) {
    qirtest::TempDir dir;
    CVarInt a, b, c;
    // b is listed twice to show that the first match counts: dup is saved as 1, not 3.
    std::vector<CVar*> table = {&a, &b, &c, &b};
    CVarPtr ref(&c), dup(&b), missing(nullptr);
    {
        CMyFile out;
        ASSERT_TRUE(out.Open((dir / "r.bin").c_str(), "wb"));
        ref.Save(&out, table);
        dup.Save(&out, table);
        missing.Save(&out, table);
        out.WriteU16(17);  // beyond the table
    }
    // Each reference is a two-byte index, low byte first; a missing target has index -1, stored as
    // FF FF.
    EXPECT_EQ(dir.Read("r.bin"), (std::vector<unsigned char>{2, 0, 1, 0, 0xFF, 0xFF, 17, 0}));
    CMyFile in;
    ASSERT_TRUE(in.Open((dir / "r.bin").c_str(), "rb"));
    CVarPtr r[4];
    for (auto& p : r) {
        // Starts from a real target, so a null afterwards shows that Load cleared it for FF FF and
        // for 17, which is past the four entries.
        p.m_Target = &a;
        p.Load(&in, table);
    }
    EXPECT_EQ(r[0].m_Target, &c);
    EXPECT_EQ(r[1].m_Target, &b);
    EXPECT_EQ(r[2].m_Target, nullptr);
    EXPECT_EQ(r[3].m_Target, nullptr);
    EXPECT_EQ(IndexOfVar({}, &a), -1);
    EXPECT_EQ(IndexOfVar(table, nullptr), -1);
}

// The limit counts bytes, and a two-byte character that would cross it is left out whole.
TEST(ExecException, CutsAt255BytesWithoutSplittingACharacter) {
    std::string ascii(300, 'a');
    CExecException e("%s", ascii.c_str());
    EXPECT_EQ(std::string(e.m_Message), ascii.substr(0, 255));
    // 127 two-byte characters fill 254 bytes; the 128th would be split.
    std::string sjis;
    for (int i = 0; i < 130; ++i) sjis += "\x82\xA0";
    CExecException k("%s", sjis.c_str());
    EXPECT_EQ(std::string(k.m_Message), sjis.substr(0, 254));
    // The leading x shifts the pairs by one: 1 + 127 * 2 = 255 fills the limit exactly, so 127
    // characters still fit.
    CExecException odd("x%s", sjis.c_str());
    EXPECT_EQ(std::string(odd.m_Message), "x" + sjis.substr(0, 254));
}

}  // namespace
