// A test fixture that runs qasm-built scripts in the engine on the manual
// clock (starting at 1000 ms) and deletes the globals and sections after.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/host.h"
#include "script/data.h"
#include "script/section.h"
#include "script/var.h"
#include "tests/support/exec_error.h"
#include "tests/support/qasm_helper.h"
#include "tests/support/temp_dir.h"

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override { qirplat::UseManualClock(1000); }
    void TearDown() override {
        ClearSectionStack();
        for (CVar*& v : g_Data.m_Globals) delete v;
        g_Data.m_Globals.clear();
        qirplat::UseRealClock();
    }

    std::string Build(const std::string& source, const std::string& name = "game.qsc") {
        return qirtest::AssembleScript(m_Dir, source, name);
    }
    void Load(const std::string& source) { g_Data.LoadScript(Build(source).c_str()); }
    static std::string ErrorOf(const std::function<void()>& f) { return qirtest::ErrorOf(f); }
    static CVar* G(size_t i) { return g_Data.m_Globals.at(i); }
    static int32_t Int(size_t i) { return G(i)->GetInt(); }
    static std::string Str(size_t i) { return G(i)->GetStr(); }

    qirtest::TempDir m_Dir;
};
