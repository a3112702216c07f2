#pragma once

// What the benchmarks that print ratios share: repeated, interleaved runs
// and the medians of their times, since a busy machine slows single runs
// unevenly.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// Keeps the times of the runs to compare them at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // The median where the runs were repeated, in the benchmark's unit; 0
    // for a benchmark that did not run.
    double Time(const std::string& name) const {
        for (const std::string& key : {name + "_median", name}) {
            if (auto it = times_.find(key); it != times_.end()) return it->second;
        }
        return 0.0;
    }

private:
    std::map<std::string, double> times_;
};

// Runs the registered benchmarks ten times each, interleaved, unless the
// caller chooses the repetitions.
inline void RunRepeated(int argc, char** argv, RatioReporter& reporter) {
    std::vector<char*> arguments(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=10";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i) repetitionsGiven |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!repetitionsGiven) {
        arguments.push_back(repetitions.data());
        arguments.push_back(aggregates.data());
        arguments.push_back(interleave.data());
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
}

}  // namespace bench
