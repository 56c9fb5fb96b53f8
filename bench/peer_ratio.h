// Prints, after the runs, each engine run as a ratio of its peers', measured
// in the same process: a peer run is named PEER_WORK (Lua_Call, Fread_Load),
// the engine's QIR_WORK, and the ratio is the peer's rate over the engine's
// (items or bytes per second), so 3.0x means the engine takes three times as
// long. With --benchmark_repetitions the medians are compared, and
// --benchmark_enable_random_interleaving=true mixes the runs of the two.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qirbench {

// The largest ratio the engine aims at for a work, against one peer.
struct Goal {
    double ratio;
    std::string peer;
};

class PeerRatioReporter : public benchmark::ConsoleReporter {
public:
    explicit PeerRatioReporter(std::map<std::string, Goal> goals) : m_Goals(std::move(goals)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // With repetitions only the medians are compared.
            if (r.run_type == Run::RT_Aggregate ? r.aggregate_name != "median" : r.repetitions > 1) continue;
            std::string name = r.run_name.function_name;
            size_t cut = name.find('_');
            double rate = Rate(r);
            if (cut != std::string::npos && rate > 0) m_Rates[name.substr(cut + 1)][name.substr(0, cut)] = rate;
        }
    }

    // After every run, so that interleaved runs pair up too.
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (auto& [work, rates] : m_Rates) {
            auto ours = rates.find("QIR");
            if (ours == rates.end() || rates.size() < 2) continue;
            std::printf("%-12s", work.c_str());
            for (auto& [peer, rate] : rates)
                if (peer != "QIR") std::printf(" %7.2fx %s", rate / ours->second, peer.c_str());
            auto goal = m_Goals.find(work);
            if (goal != m_Goals.end())
                std::printf("   (goal: within %gx of %s)", goal->second.ratio, goal->second.peer.c_str());
            std::printf("\n");
        }
        std::fflush(stdout);
    }

private:
    static double Rate(const Run& r) {
        for (const char* key : {"items_per_second", "bytes_per_second"}) {
            auto c = r.counters.find(key);
            if (c != r.counters.end()) return c->second.value;
        }
        return 0;
    }

    std::map<std::string, Goal> m_Goals;
    std::map<std::string, std::map<std::string, double>> m_Rates;  // work, who, rate
};

// The main of a peer benchmark program.
inline int RunWithRatios(int argc, char** argv, std::map<std::string, Goal> goals) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    PeerRatioReporter reporter(std::move(goals));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace qirbench
