// The interpreter against Lua 5.4 on the same work, in the same process: a
// call with two arguments, an integer loop of five commands a pass (Lua with
// locals, and with globals for comparison), and string concatenation. Each
// loop is written alike in both; the ratio is time per pass.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <lua.hpp>
#include <string>

#include "bench/peer_ratio.h"
#include "script/data.h"
#include "script/section.h"
#include "script/var.h"
#include "tools/qasm/assembler.h"

namespace {

constexpr int kPasses = 10000;

const char* kScript = R"(
global int i, r, count
section _init
section caller
top:
  call add(i, 2)
  set i += 1
  goto top
section add
local int x, y
  set r = x + y
  return
section arith
local int i, a, b, n
  set n = count
top:
  set a = a + 3
  set b = a * 2 - i
  if i < n, next, done
next:
  set i += 1
  goto top
done:
  set r = b
  return
section concat
local str t, u, s
local int i, n
  set t = "0123456789abcdef"
  set u = "FEDCBA9876543210"
  set n = count
top:
  set s = t + u
  set i += 1
  if i < n, top, done
done:
  return
)";

// The script loaded into the engine for one benchmark, and gone after it.
class Script {
public:
    Script() {
        m_Dir = std::filesystem::temp_directory_path() / "qir-bench-script-lua";
        std::filesystem::create_directories(m_Dir);
        std::string path = (m_Dir / "bench.qsc").string();
        qasm::AssembleToFile(kScript, path);
        g_Data.LoadScript(path.c_str());
        g_Data.m_Globals[2]->SetInt(kPasses);
    }
    ~Script() {
        ClearSectionStack();
        for (CVar*& v : g_Data.m_Globals) delete v;
        g_Data.m_Globals.clear();
        std::filesystem::remove_all(m_Dir);
    }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

private:
    std::filesystem::path m_Dir;
};

// A Lua chunk taking the number of passes as its argument.
class Lua {
public:
    explicit Lua(const char* chunk) : m_L(luaL_newstate()) {
        luaL_openlibs(m_L);
        if (luaL_loadstring(m_L, chunk) != LUA_OK) std::abort();
        m_Ref = luaL_ref(m_L, LUA_REGISTRYINDEX);
    }
    ~Lua() { lua_close(m_L); }
    Lua(const Lua&) = delete;
    Lua& operator=(const Lua&) = delete;

    void Run(int passes) {
        lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_Ref);
        lua_pushinteger(m_L, passes);
        if (lua_pcall(m_L, 1, 1, 0) != LUA_OK) std::abort();
        benchmark::DoNotOptimize(lua_tointeger(m_L, -1));
        lua_pop(m_L, 1);
    }

private:
    lua_State* m_L;
    int m_Ref = 0;
};

void RunLua(benchmark::State& state, const char* chunk) {
    Lua lua(chunk);
    for (auto _ : state) lua.Run(kPasses);
    state.SetItemsProcessed(state.iterations() * kPasses);
}

void Lua_Call(benchmark::State& state) {
    RunLua(state, R"(
local n = ...
local r = 0
local function add(x, y) r = x + y end
local i = 0
while true do
  add(i, 2)
  i = i + 1
  if i >= n then break end
end
return r
)");
}

// One frame of the caller: the call yields, so each run makes one call.
void QIR_Call(benchmark::State& state) {
    Script script;
    qirCall("caller");
    for (auto _ : state) RunSections();
    state.SetItemsProcessed(state.iterations());
}

void Lua_Arith(benchmark::State& state) {
    RunLua(state, R"(
local n = ...
local i, a, b = 0, 0, 0
while true do
  a = a + 3
  b = a * 2 - i
  if not (i < n) then break end
  i = i + 1
end
return b
)");
}

void LuaGlobals_Arith(benchmark::State& state) {
    RunLua(state, R"(
n = ...
i, a, b = 0, 0, 0
while true do
  a = a + 3
  b = a * 2 - i
  if not (i < n) then break end
  i = i + 1
end
return b
)");
}

void QIR_Arith(benchmark::State& state) {
    Script script;
    for (auto _ : state) qirCall("arith");
    state.SetItemsProcessed(state.iterations() * kPasses);
}

void Lua_Concat(benchmark::State& state) {
    RunLua(state, R"(
local n = ...
local t, u, s = "0123456789abcdef", "FEDCBA9876543210", ""
local i = 0
while true do
  s = t .. u
  i = i + 1
  if not (i < n) then break end
end
return #s
)");
}

void QIR_Concat(benchmark::State& state) {
    Script script;
    for (auto _ : state) qirCall("concat");
    state.SetItemsProcessed(state.iterations() * kPasses);
}

BENCHMARK(Lua_Call);
BENCHMARK(QIR_Call);
BENCHMARK(LuaGlobals_Arith);
BENCHMARK(Lua_Arith);
BENCHMARK(QIR_Arith);
BENCHMARK(Lua_Concat);
BENCHMARK(QIR_Concat);

}  // namespace

int main(int argc, char** argv) {
    return qirbench::RunWithRatios(argc, argv, {{"Call", {30, "Lua"}}, {"Arith", {4, "Lua"}}, {"Concat", {2, "Lua"}}});
}
