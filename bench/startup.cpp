// Start-up, as a new user meets it: qir-play running the demo headless until
// its first frame has been drawn, and qir-play ending at once on a bad
// argument (the dynamic loader's work and little else), each a process of
// its own, against a trivial SDL2 program that opens a window, and the same
// program ending at once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/peer_ratio.h"

extern char** environ;

namespace {

// Runs a program to its end with no output; false when it failed.
bool Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status);
}

void Time(benchmark::State& state, const std::vector<std::string>& args) {
    // No display here: SDL's dummy driver stands in for one.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    for (auto _ : state)
        if (!Run(args)) {
            state.SkipWithError("the program did not run");
            return;
        }
    state.SetItemsProcessed(state.iterations());
}

void SDL_FirstFrame(benchmark::State& state) { Time(state, {QIR_SDL_WINDOW}); }
void QIR_FirstFrame(benchmark::State& state) {
    Time(state, {QIR_PLAY, "--headless", "--frames", "1", QIR_DEMO_SCRIPT});
}
void SDL_Loading(benchmark::State& state) { Time(state, {QIR_SDL_WINDOW, "--end"}); }
void QIR_Loading(benchmark::State& state) { Time(state, {QIR_PLAY, "--frames"}); }

BENCHMARK(SDL_FirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QIR_FirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SDL_Loading)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QIR_Loading)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return qirbench::RunWithRatios(argc, argv, {}); }
