#include <cstdio>
#include <filesystem>

#include "script/var_ptr.h"
#include "tests/support/script_test.h"

namespace {

using Sections = ScriptTest;

// "call nothing" names no section (qasm lets it, declared extern): it calls
// nothing and yields, which lets a script hand the frame back without waiting.

TEST_F(Sections, ArgumentsByValueConvertIntoTheLocalsType) {
    Load(R"(
global str gs
global int gi, gk
section _init
  call take(12 * 2, "34x")
section take
  local str s
  local int i
  local int k
  set k = 7
  set gs = s
  set gi = i
  set gk = k
)");
    EXPECT_EQ(Str(0), "24");
    EXPECT_EQ(Int(1), 34);
    EXPECT_EQ(Int(2), 7);  // only two arguments: the third local keeps its start
    EXPECT_TRUE(g_Sections.empty());
}

TEST_F(Sections, ArgumentBindingEdges) {
    struct Case {
        const char* call;
        const char* message;
        int g;
    } cases[] = {
        // The call yields, so "_init" runs nothing after it.
        {"call take(1, 2, 3)", "", 1},  // beyond the locals: read and dropped
        {"call obj(1)", "データの代入ができません", 0},
        {"call obj(&g)", "", 5},
        {"call take(&none)", "参照先の変数がありません", 0},
    };
    for (auto& c : cases) {
        std::string source = std::string("global int g\nsection _init\n  ") + c.call +
                             "\nsection take\n  local int i\n  set g = i\n"
                             "section obj\n  local layer l\n  set l = 5\n";
        EXPECT_EQ(ErrorOf([&] { Load(source); }), c.message) << c.call;
        if (!*c.message) {
            EXPECT_EQ(Int(0), c.g) << c.call;
        }
        TearDown();
        SetUp();
    }
}

TEST_F(Sections, ArgumentsByReference) {
    Load(R"(
global int gi
global flg gf
section _init
  call outer
section outer
  local int mine
  set mine = 5
  call inner(&mine, &gf)
  set gi = mine
  wait 0
section inner
  local flo r
  local int f
  call innermost(&r)
  set f = 1
section innermost
  local str r
  set r += 10
  wait 0
)");
    // innermost waits, bound through inner's reference to outer's int.
    ASSERT_EQ(g_Sections.size(), 3u);
    CVar* viaRef = g_Sections[2]->m_Locals[0];
    EXPECT_EQ(viaRef->GetType(), kTypeRef);
    EXPECT_EQ(viaRef->Deref(), g_Sections[0]->m_Locals[0]);
    EXPECT_EQ(viaRef->Deref()->GetType(), kTypeInt);
    EXPECT_EQ(static_cast<CVarPtr*>(viaRef)->m_Target, g_Sections[0]->m_Locals[0]);
    EXPECT_EQ(g_Sections[0]->m_Locals[0]->GetInt(), 15);
    EXPECT_FALSE(G(1)->GetFlg());
}

TEST_F(Sections, StackWithinAFrame) {
    Load(R"(
extern nothing
global int log
section _init
section caller
  set log = log * 10 + 1
  call callee
  set log = log * 10 + 3
  wait 0
section callee
  set log = log * 10 + 2
  call nothing
  set log = log * 10 + 4
)");
    qirCall("caller");
    // The callee's first run ends at its yield; the caller yields after the
    // call; the frame's runs come later.
    EXPECT_EQ(Int(0), 12);
    ASSERT_EQ(g_Sections.size(), 2u);
    RunSections();
    // The callee runs on and ends; the caller goes on in the same frame.
    EXPECT_EQ(Int(0), 1243);
    EXPECT_EQ(g_Sections.size(), 1u);
}

TEST_F(Sections, CallFromAFrameRunsTheCalleeAgain) {
    Load(R"(
extern nothing
global int log
section _init
section top
  call nothing
  call callee
  wait 0
section callee
  set log += 1
  call nothing
  set log += 10
  wait 0
)");
    qirCall("top");  // yields at its first call
    EXPECT_EQ(Int(0), 0);
    RunSections();  // top calls callee (first run: +1), then the new top runs again (+10)
    EXPECT_EQ(Int(0), 11);
    EXPECT_EQ(g_Sections.size(), 2u);
}

TEST_F(Sections, ChangeFromInsideARun) {
    Load(R"(
global int log
section _init
section a
  call b
  set log = 99
section b
  set log = 1
  change c
  set log = 98
section c
  set log = log + 1
  wait 0
)");
    qirCall("a");
    EXPECT_EQ(Int(0), 2);
    ASSERT_EQ(g_Sections.size(), 1u);
    EXPECT_STREQ(g_Sections[0]->m_Name, "c");
    RunSections();
    EXPECT_EQ(Int(0), 2);
}

TEST_F(Sections, FirstRunThatEndsLeavesTheStackAsBefore) {
    Load(R"(
global int log
section _init
section waits
  wait 0
section ends
  set log = 5
)");
    qirCall("waits");
    qirCall("ends");
    EXPECT_EQ(Int(0), 5);
    EXPECT_EQ(g_Sections.size(), 1u);
    qirCall("unknown");
    EXPECT_EQ(g_Sections.size(), 1u);
    qirChange("unknown");
    EXPECT_TRUE(g_Sections.empty());
    RunSections();  // nothing to run
}

TEST_F(Sections, UnknownCallSkipsItsArguments) {
    Load(R"(
extern missing
global int a
section _init
  call missing(1 + 2, &a, "text", 2.5)
  set a = 7
)");
    EXPECT_EQ(Int(0), 0);  // the call yields: "_init" gets no more
    TearDown();
    SetUp();
    Load(R"(
extern missing
global int a
section _init
  call s
section s
  call missing(1 + 2, &a, "text", 2.5)
  set a = 7
  wait 0
)");
    RunSections();
    EXPECT_EQ(Int(0), 7);
}

TEST_F(Sections, DeepNestingIsARunTimeError) {
    std::string message = ErrorOf([&] { Load("section _init\n  call self\nsection self\n  call self\n"); });
    EXPECT_EQ(message, "セクションの呼び出しが深すぎます");
}

TEST_F(Sections, BadNames) {
    EXPECT_EQ(ErrorOf([&] { Load("section main\n  quit\n"); }), "セクション_initが見つかりません");
    TearDown();
    SetUp();
    std::string name32(32, 'n');
    Load("section _init\nsection " + name32 + "\n  return\nsection " + name32.substr(0, 31) + "\n  return\n");
    EXPECT_EQ(ErrorOf([&] { qirCall(name32.c_str()); }), "セクション名が長すぎます " + name32);
    EXPECT_TRUE(g_Sections.empty());
    TearDown();
    SetUp();
    std::string name64(64, 'x');
    EXPECT_EQ(ErrorOf([&] { Load("section _init\nsection " + name64 + "\n"); }),
              "セクション名が長すぎます " + name64.substr(0, 63));
}

TEST_F(Sections, ReferenceToALocalOfInitLosesItsTarget) {
    Load(R"(
global int g
section _init
  local int mine
  set mine = 3
  call keep(&mine)
section keep
  local int r
  set g = r
  wait 100
  set g = r
)");
    EXPECT_EQ(Int(0), 3);
    ASSERT_EQ(g_Sections.size(), 1u);
    qirplat::AdvanceClock(100);
    EXPECT_EQ(ErrorOf([] { RunSections(); }), "参照先の変数がありません");
}

TEST_F(Sections, WaitsOnTheManualClock) {
    Load(R"(
global int log
section _init
  set log = 1
  wait 10
  set log = 2
section timed
  wait 100
  set log = 3
  waitnoskip 0
  set log = 4
)");
    EXPECT_EQ(Int(0), 1);  // "_init" runs once, up to its first wait
    qirplat::AdvanceClock(50);
    RunSections();
    EXPECT_EQ(Int(0), 1);
    qirCall("timed");
    qirplat::AdvanceClock(99);
    RunSections();
    EXPECT_EQ(Int(0), 1);
    qirplat::AdvanceClock(1);
    RunSections();
    EXPECT_EQ(Int(0), 3);
    qirplat::AdvanceClock(1000000);
    RunSections();
    EXPECT_EQ(Int(0), 3);  // a 0 ms wait lasts
    EXPECT_EQ(g_Sections.back()->m_WaitUntil, 0xFFFFFFFFu);
    EXPECT_FALSE(g_Sections.back()->m_Skippable);
}

TEST_F(Sections, EndOfTheFileEndsTheSection) {
    Load("global int a\nsection _init\nsection last\n  set a = 1\n");
    qirCall("last");
    EXPECT_EQ(Int(0), 1);
    EXPECT_TRUE(g_Sections.empty());
}

// Sections read the script as it was loaded: the file is read once, and only
// a reload reads it again.
TEST_F(Sections, ReadTheScriptAsLoaded) {
    const char* source = "global int a\nsection _init\nsection s\n  set a = %d\n";
    char text[128];
    std::snprintf(text, sizeof text, source, 1);
    std::string path = Build(text);
    g_Data.LoadScript(path.c_str());
    std::snprintf(text, sizeof text, source, 2);
    Build(text);
    qirCall("s");
    EXPECT_EQ(Int(0), 1);
    std::filesystem::remove(path);
    qirCall("s");
    EXPECT_EQ(Int(0), 1);

    Build(text);
    for (CVar*& v : g_Data.m_Globals) delete v;
    g_Data.m_Globals.clear();
    g_Data.LoadScript(nullptr);
    qirCall("s");
    EXPECT_EQ(Int(0), 2);
}

}  // namespace
