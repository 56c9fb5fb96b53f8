// Prints, after the usual table, each benchmark's time as a ratio of its
// peer's, both measured in this run. With --benchmark_repetitions (and
// --benchmark_enable_random_interleaving) the ratio is of the medians.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qirbench {

struct Ratio {
    std::string subject;  // benchmark names as the table shows them
    std::string peer;
    std::string label;  // what the peer is, for the line printed
    double goal = 0;    // the ratio aimed at; 0: none
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<Ratio> ratios) : m_Ratios(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                m_Times[r.run_name.str()].push_back(r.GetAdjustedRealTime());
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Ratio& q : m_Ratios) {
            double s = Median(q.subject), p = Median(q.peer);
            if (s <= 0 || p <= 0) continue;
            std::printf("%s: %.2fx %s", q.subject.c_str(), s / p, q.label.c_str());
            if (q.goal > 0) std::printf(" (goal %.1fx)", q.goal);
            std::printf("\n");
        }
        std::fflush(stdout);
    }

private:
    double Median(const std::string& name) {
        auto it = m_Times.find(name);
        if (it == m_Times.end() || it->second.empty()) return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::vector<Ratio> m_Ratios;
    std::map<std::string, std::vector<double>> m_Times;
};

// A benchmark program's main with the ratios printed.
inline int RunWithRatios(int argc, char** argv, std::vector<Ratio> ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(std::move(ratios));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace qirbench
