#pragma once
// Console output as usual, and the time per iteration of each benchmark kept
// for ratios between them. With repetitions a ratio compares the medians; a
// benchmark run once compares its one run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        record(runs);
    }

    void record(const std::vector<Run>& runs) {
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                singles[name] = run.GetAdjustedRealTime();
            }
        }
    }

    // The median time per iteration, or that of the one run; 0 when unknown.
    double nanos(const std::string& name) const {
        const auto median = medians.find(name);
        if (median != medians.end()) return median->second;
        const auto single = singles.find(name);
        return single != singles.end() ? single->second : 0.0;
    }

    // `ours` over `direct`; 0 when either is unknown.
    double ratio(const std::string& ours, const std::string& direct) const {
        const double a = nanos(ours), b = nanos(direct);
        return (a > 0 && b > 0) ? a / b : 0.0;
    }

    void printRatio(const char* label, const std::string& ours, const std::string& direct) const {
        const double r = ratio(ours, direct);
        if (r > 0) std::printf("ratio %-32s %8.2f x direct jsoncpp\n", label, r);
    }

private:
    std::map<std::string, double> medians, singles;
};
