// The interpreter on a section that loops over assignments, arithmetic,
// comparisons and jumps, its byte code read through the scrambled stream.
// Goal: 20 million commands per second on one core.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "script/data.h"
#include "script/section.h"
#include "script/var.h"
#include "tools/qasm/assembler.h"

namespace {

// Five commands per pass.
constexpr int kCommandsPerPass = 5;

const char* kSource = R"(
global int i, a, b, n
section _init
section loop
top:
  set a = a + 3
  set b = a * 2 - i
  if i < n, next, done
next:
  set i += 1
  goto top
done:
  wait 0
)";

void BM_Interpreter(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / "qir-bench-interpreter";
    std::filesystem::create_directories(dir);
    std::string path = (dir / "loop.qsc").string();
    qasm::AssembleToFile(kSource, path);
    g_Data.LoadScript(path.c_str());
    const int passes = (int)state.range(0);
    for (auto _ : state) {
        g_Data.m_Globals[0]->SetInt(0);
        g_Data.m_Globals[3]->SetInt(passes);
        qirCall("loop");
        benchmark::DoNotOptimize(g_Data.m_Globals[2]->GetInt());
        ClearSectionStack();
    }
    state.counters["commands/s"] =
        benchmark::Counter((double)state.iterations() * passes * kCommandsPerPass, benchmark::Counter::kIsRate);
    for (CVar*& v : g_Data.m_Globals) delete v;
    g_Data.m_Globals.clear();
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_Interpreter)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
