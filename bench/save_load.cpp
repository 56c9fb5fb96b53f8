// qirSave and qirLoad of the demo's busiest scene, and the save file's size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/demo_host.h"
#include "script/section.h"

namespace {

// Times saving and loading through one file in the temporary directory. Each benchmark starts its
// own DemoHost, skips with an error if that fails, and removes the file at its end.
std::string SavePath() { return (std::filesystem::temp_directory_path() / "qir_bench_save.sav").string(); }

void BM_Save(benchmark::State& state) {
    DemoHost demo;
    if (!demo.Start()) {
        state.SkipWithError("the demo did not start");
        return;
    }
    std::string path = SavePath();
    for (auto _ : state) qirSave(path.c_str());
    // Measured after the loop, on the file the last save left, so it must come before the remove.
    state.counters["bytes"] = (double)std::filesystem::file_size(path);
    state.counters["sections"] = (double)g_Sections.size();
    std::filesystem::remove(path);
}

void BM_Load(benchmark::State& state) {
    DemoHost demo;
    if (!demo.Start()) {
        state.SkipWithError("the demo did not start");
        return;
    }
    std::string path = SavePath();
    // One save outside the timed loop gives every pass the same file to read.
    qirSave(path.c_str());
    for (auto _ : state) qirLoad(path.c_str());
    state.counters["bytes"] = (double)std::filesystem::file_size(path);
    std::filesystem::remove(path);
}

BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
