// One headless frame of the demo's busiest scene, as qir-play runs it:
// qirUpdate, the scene with qirDraw, Present.
#include <benchmark/benchmark.h>

#include "bench/demo_host.h"

namespace {

void BM_DemoFrame(benchmark::State& state) {
    DemoHost demo;
    if (!demo.Start()) {
        state.SkipWithError("the demo did not start");
        return;
    }
    for (auto _ : state) demo.Frame();
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DemoFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
