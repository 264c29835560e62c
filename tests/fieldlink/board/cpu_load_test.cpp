#include "board/cpu_load.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CpuLoadFixture : ::testing::Test {
    vextest::TempDir dir;
    std::string stat = dir.file("stat");
    CpuLoadFixture() { Cpu_SetStatPath(stat.c_str()); }
    ~CpuLoadFixture() override { Cpu_SetStatPath(nullptr); }
    void counters(unsigned long long user, unsigned long long nice, unsigned long long sys, unsigned long long idle) {
        vextest::writeFile(stat, "cpu  " + std::to_string(user) + " " + std::to_string(nice) + " " +
                                     std::to_string(sys) + " " + std::to_string(idle) + " 9 0 3 0 0 0\ncpu0 1 2 3 4\n");
    }
};

TEST_F(CpuLoadFixture, LoadIsTheBusyShareSinceTheLastSample) {
    uint8_t error = 0;
    counters(1000, 10, 500, 8000);
    ASSERT_EQ(Cpu_LoadInit(&error), 0);
    const struct {
        unsigned long long user, nice, sys, idle;
        int result;
        int load;
    } cases[] = {
        {1020, 15, 505, 8070, 0, 30},  // busy 30, idle 70
        {1020, 15, 505, 8070, 0, 0},   // no change at all
        {1120, 15, 505, 8070, 0, 100},
        {1119, 15, 505, 8170, -1, 77},  // a counter went back: last values kept
        {1220, 15, 505, 8070, 0, 100},
        {1221, 15, 505, 8072, 0, 33},  // truncated
    };
    for (const auto& c : cases) {
        counters(c.user, c.nice, c.sys, c.idle);
        uint8_t load = 77;
        EXPECT_EQ(Cpu_LoadGet(&load, &error), c.result) << c.user;
        EXPECT_EQ(load, c.load) << c.user;
    }
    EXPECT_EQ(error, 0);
}

TEST_F(CpuLoadFixture, MissingFileIsReported) {
    uint8_t error = 0;
    uint8_t load = 0;
    const std::string absent = dir.file("absent");
    Cpu_SetStatPath(absent.c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(Cpu_LoadInit(&error), -1);
    EXPECT_EQ(error, 1);
    error = 0;
    EXPECT_EQ(Cpu_LoadGet(&load, &error), -1);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "/proc/stat could not be opened.\n/proc/stat could not be opened.\n");
}

}  // namespace
