#include "RatioReporter.h"

#include <gtest/gtest.h>

namespace {

using Run = benchmark::BenchmarkReporter::Run;

Run run(const char* name, double nanosPerIteration, const char* aggregate = nullptr) {
    Run r;
    r.run_name.function_name = name;
    r.iterations = 100;
    r.time_unit = benchmark::kNanosecond;
    r.real_accumulated_time = nanosPerIteration * 100 * 1e-9;
    if (aggregate != nullptr) {
        r.run_type = Run::RT_Aggregate;
        r.aggregate_name = aggregate;
    }
    return r;
}

TEST(RatioReporter, ComparesTheMediansOfRepetitions) {
    RatioReporter reporter;
    // The last repetitions alone would give 20 / 40 = 0.5.
    reporter.record({run("BM_Ours", 10), run("BM_Ours", 30), run("BM_Ours", 20), run("BM_Ours", 20, "mean"),
                     run("BM_Ours", 20, "median"), run("BM_Ours", 8, "stddev")});
    reporter.record({run("BM_Direct", 5), run("BM_Direct", 5), run("BM_Direct", 40), run("BM_Direct", 16.7, "mean"),
                     run("BM_Direct", 5, "median"), run("BM_Direct", 16, "stddev")});
    EXPECT_DOUBLE_EQ(reporter.ratio("BM_Ours", "BM_Direct"), 4.0);
}

TEST(RatioReporter, ComparesSingleRunsAndKnowsNothingElse) {
    RatioReporter reporter;
    reporter.record({run("BM_Ours", 30)});
    reporter.record({run("BM_Direct", 10)});
    EXPECT_DOUBLE_EQ(reporter.ratio("BM_Ours", "BM_Direct"), 3.0);
    EXPECT_EQ(reporter.ratio("BM_Ours", "BM_Missing"), 0.0);
}

}  // namespace
