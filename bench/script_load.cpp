// Loading a compiled script of a million commands (about 12 MB) against
// fread of the same bytes into a buffer of the file's size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/peer_ratio.h"
#include "script/byte_code.h"
#include "script/data.h"
#include "script/section.h"
#include "script/var.h"
#include "tools/qasm/assembler.h"

namespace {

// Builds one compiled script in memory, byte by byte, writes it to a temporary directory, and then
// times two ways of reading it. Both benchmarks get the file from TheScript() and report bytes per
// second on the same size, which is the rate the ratio printed by main is made from.
constexpr int kCommands = 1000000;

// Low byte first: 0x1234 is stored as 34 12. Bits above the sixteenth are dropped.
void Put16(std::vector<uint8_t>& b, unsigned v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// One int global; "_init" returns at once; "big" adds to the global a
// million times: set g = g + 1000, 12 bytes each.
struct BigScript {
    std::filesystem::path dir, path;
    size_t size = 0;
    BigScript() {
        dir = std::filesystem::temp_directory_path() / "qir-bench-script-load";
        std::filesystem::create_directories(dir);
        path = dir / "big.qsc";
        std::vector<uint8_t> b(kScriptMagic, kScriptMagic + 4);
        Put16(b, 0);  // the check value, written with the file
        Put32(b, 0x1234);
        Put16(b, 1);
        b.push_back(kTypeInt);
        Put16(b, 2);
        const uint32_t table = (uint32_t)b.size();
        // Offsets are worked out before the table is written. The table starts at 15; "_init"
        // takes 6 + 4 bytes and "big" 4 + 4, so init is 33, and big is 36 after init's 16-bit zero
        // and return byte. A change to the names or to either part must be matched here.
        const uint32_t init = table + 6 + 4 + 4 + 4;
        const uint32_t big = init + 2 + 1;
        for (const char* name : {"_init", "big"}) {
            b.insert(b.end(), name, name + std::strlen(name) + 1);
            Put32(b, std::strcmp(name, "big") == 0 ? big : init);
        }
        Put16(b, 0);
        b.push_back(Command::CmdReturn);
        Put16(b, 0);
        const uint8_t g[2] = {(uint8_t)kRefGlobal, (uint8_t)(kRefGlobal >> 8)};
        // The value is in postfix order: g, the word 0x03E8 (1000, low byte first), then the add
        // and the end mark.
        const uint8_t command[] = {
            Command::CmdAssign, g[0], g[1], AssignMode::Set, OpVar, g[0], g[1], OpWord, 0xE8, 0x03, OpAdd, OpEnd};
        for (int i = 0; i < kCommands; ++i) b.insert(b.end(), command, command + sizeof command);
        qasm::WriteScriptFile(b, path.string());
        size = b.size();
    }
    ~BigScript() { std::filesystem::remove_all(dir); }
};

// Built on the first call, which both benchmarks make before their timed loops, and deleted at
// program exit.
BigScript& TheScript() {
    static BigScript script;
    return script;
}

void Fread_Load(benchmark::State& state) {
    const std::string path = TheScript().path.string();
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        long n = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        auto* buffer = static_cast<char*>(std::malloc((size_t)n));
        benchmark::DoNotOptimize(std::fread(buffer, 1, (size_t)n, f));
        std::fclose(f);
        std::free(buffer);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * TheScript().size));
}

void QIR_Load(benchmark::State& state) {
    const std::string path = TheScript().path.string();
    for (auto _ : state) {
        g_Data.LoadScript(path.c_str());
        // Frees the globals within the timed pass, so the list is empty before the next load.
        for (CVar*& v : g_Data.m_Globals) delete v;
        g_Data.m_Globals.clear();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * TheScript().size));
}

BENCHMARK(Fread_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(QIR_Load)->Unit(benchmark::kMillisecond);

}  // namespace

// "Load" is the part of the benchmark names after the underscore; the goal is only printed.
int main(int argc, char** argv) { return qirbench::RunWithRatios(argc, argv, {{"Load", {2, "Fread"}}}); }
