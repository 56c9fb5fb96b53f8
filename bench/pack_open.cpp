// Opening a pack of 65,535 entries (its directory read and indexed) and
// looking names up in it, against one fread of the directory's bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/peer_ratio.h"
#include "file/my_file.h"
#include "file/pack_file.h"

namespace {

constexpr unsigned kEntries = 65535;

std::string EntryName(unsigned i) {
    char name[32];
    std::snprintf(name, sizeof name, "image\\bg%05u.png", i);
    return name;
}

struct Archive {
    std::filesystem::path dir, pack;
    long directoryBytes = 0;  // from the magic to the last record
    Archive() {
        dir = std::filesystem::temp_directory_path() / "qir-bench-pack";
        std::filesystem::create_directories(dir);
        pack = dir / "data.pac";
        CMyFile f;
        f.Open(pack.c_str(), "wb+");
        f.Write("QPAC", 4);
        f.SelectTable(4);
        f.WriteU16((int)kEntries);
        for (unsigned i = 0; i < kEntries; ++i) {
            f.WriteString(EntryName(i).c_str());
            f.WriteU32(16);
            f.WriteU32(i * 16);
        }
        directoryBytes = f.Tell();
        std::vector<char> data(kEntries * 16, 'x');
        f.Write(data.data(), (unsigned)data.size());
    }
    ~Archive() { std::filesystem::remove_all(dir); }
};

Archive& TheArchive() {
    static Archive archive;
    return archive;
}

void QIR_OpenPack(benchmark::State& state) {
    const Archive& a = TheArchive();
    for (auto _ : state) OpenPack(a.pack.c_str());
    state.SetBytesProcessed((int64_t)state.iterations() * a.directoryBytes);
    state.counters["entries"] = kEntries;
}

// The floor: the directory's bytes in one fread, from a file opened afresh.
void Fread_OpenPack(benchmark::State& state) {
    const Archive& a = TheArchive();
    for (auto _ : state) {
        std::vector<char> bytes((size_t)a.directoryBytes);
        FILE* f = std::fopen(a.pack.c_str(), "rb");
        size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        benchmark::DoNotOptimize(got);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * a.directoryBytes);
}
BENCHMARK(Fread_OpenPack)->Unit(benchmark::kMillisecond);
BENCHMARK(QIR_OpenPack)->Unit(benchmark::kMillisecond);

// One entry in 64 looked up by name and opened.
void QIR_OpenEntry(benchmark::State& state) {
    OpenPack(TheArchive().pack.c_str());
    std::vector<std::string> names;
    for (unsigned i = 0; i < kEntries; i += 64) names.push_back(EntryName(i));
    for (auto _ : state)
        for (const std::string& name : names) delete OpenFile(name.c_str());
    state.SetItemsProcessed(state.iterations() * (int64_t)names.size());
}
BENCHMARK(QIR_OpenEntry)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return qirbench::RunWithRatios(argc, argv, {{"OpenPack", {2, "Fread"}}}); }
