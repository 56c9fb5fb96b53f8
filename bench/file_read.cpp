// Reading a 16 MiB file through the scrambled stream and through a pack
// entry, against plain fread of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "file/my_file.h"
#include "file/pack_file.h"

namespace {

// Times four ways of reading the same amount of data in 64 KiB pieces. Files writes a plain file
// and a one-entry archive to a temporary directory, and TheFiles shares them among the benchmarks.
// Each pass opens, reads to the end and closes. RatioReporter then divides each reader's time by
// that of the latest fread run, so the order of registration matters.
constexpr size_t kSize = 16u << 20;
constexpr size_t kChunk = 64u << 10;
// Comes to 22 and must match what Files writes ahead of the data; both the entry's offset field
// and the fseek use it.
constexpr uint32_t kEntryOffset = 4 + 2 + 8 + 8;  // magic, count, "raw.bin\0", size, offset

struct Files {
    std::filesystem::path dir, raw, pack;
    Files() {
        dir = std::filesystem::temp_directory_path() / "qir-bench-file";
        std::filesystem::create_directories(dir);
        raw = dir / "raw.bin";
        pack = dir / "data.pac";
        std::vector<char> data(kSize);
        // Keeps the low byte, so the pattern repeats every 256 bytes: i = 2 gives 269, stored as
        // 13.
        for (size_t i = 0; i < kSize; ++i) data[i] = (char)(i * 131 + 7);
        std::ofstream(raw, std::ios::binary).write(data.data(), (std::streamsize)data.size());
        CMyFile f;
        f.Open(pack.c_str(), "wb+");
        f.Write("QPAC", 4);
        // The magic is written before this call; the count, the entry and the data all follow with
        // table 4 selected.
        f.SelectTable(4);
        f.WriteU16(1);
        f.WriteString("raw.bin");
        f.WriteU32((uint32_t)kSize);
        f.WriteU32(kEntryOffset);
        f.Write(data.data(), (unsigned)data.size());
    }
    ~Files() { std::filesystem::remove_all(dir); }
};

// The files are made on the first call and removed when the static is destroyed at exit.
Files& TheFiles() {
    static Files files;
    return files;
}

void BM_Fread(benchmark::State& state) {
    std::vector<char> buf(kChunk);
    for (auto _ : state) {
        FILE* f = std::fopen(TheFiles().raw.c_str(), "rb");
        size_t total = 0, n;
        while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) total += n;
        std::fclose(f);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kSize));
}

// The same bytes as the pack entry: fread from the entry's offset in the archive.
void BM_FreadPackBytes(benchmark::State& state) {
    std::vector<char> buf(kChunk);
    for (auto _ : state) {
        FILE* f = std::fopen(TheFiles().pack.c_str(), "rb");
        std::fseek(f, kEntryOffset, SEEK_SET);
        size_t total = 0, n;
        while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) total += n;
        std::fclose(f);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kSize));
}

void BM_MyFileTable4(benchmark::State& state) {
    std::vector<char> buf(kChunk);
    for (auto _ : state) {
        CMyFile f;
        f.Open(TheFiles().raw.c_str(), "rb");
        // raw.bin was written without a table, but only the byte count is used, not the values.
        f.SelectTable(4);
        size_t total = 0, n;
        while ((n = f.Read(buf.data(), (unsigned)buf.size())) > 0) total += n;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kSize));
}

void BM_PackEntry(benchmark::State& state) {
    std::vector<char> buf(kChunk);
    // Opened once, outside the timing; the loop then asks for the entry by name.
    OpenPack(TheFiles().pack.c_str());
    for (auto _ : state) {
        CMyFile* f = OpenFile("raw.bin");
        size_t total = 0, n;
        while ((n = f->Read(buf.data(), (unsigned)buf.size())) > 0) total += n;
        // The caller owns the returned file, so each pass deletes it.
        delete f;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kSize));
}

// Each reader follows its own baseline, and all share one unit because the reporter divides the
// times as they stand.
BENCHMARK(BM_Fread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MyFileTable4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadPackBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackEntry)->Unit(benchmark::kMillisecond);

// Prints each reader's time as a ratio of fread's (goal: within 1.5x).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The prefix test also matches BM_FreadPackBytes, which becomes the new base. With fread at 4
    // ms, a reader at 5 ms prints 1.25x.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (auto& r : runs) {
            // Each reader against the fread run just before it.
            if (r.benchmark_name().rfind("BM_Fread", 0) == 0)
                base_ = r.GetAdjustedRealTime();
            else if (base_ > 0)
                std::printf("%-20s %.2fx fread\n", r.benchmark_name().c_str(), r.GetAdjustedRealTime() / base_);
        }
    }

private:
    // Zero until an fread run is seen, so a filter that leaves those out prints no ratio.
    double base_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
