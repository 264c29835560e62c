#include "CommandRunner.h"
#include "RecordingCommandRunner.h"

#include <gtest/gtest.h>

using TALVERON::ProcessCommandRunner;

namespace {

TEST(ProcessCommandRunner, CollectsOutputAndExitCode) {
    ProcessCommandRunner runner;
    const auto ok = runner.run({"printf", "%s|", "a b", "c"});
    EXPECT_EQ(ok.iExitCode, 0);
    EXPECT_EQ(ok.strOutput, "a b|c|");
    EXPECT_EQ(runner.run({"false"}).iExitCode, 1);
}

TEST(ProcessCommandRunner, ArgumentsAreNeverShellText) {
    ProcessCommandRunner runner;
    const auto r = runner.run({"echo", "x; echo injected", "$(id)"});
    EXPECT_EQ(r.strOutput, "x; echo injected $(id)\n");
}

TEST(ProcessCommandRunner, MissingProgramOrEmptyVector) {
    ProcessCommandRunner runner;
    EXPECT_EQ(runner.run({"/nonexistent/program"}).iExitCode, -1);
    EXPECT_EQ(runner.run({}).iExitCode, -1);
}

TEST(CommandRunnerSeam, TestsCanReplaceTheDefault) {
    auto fake = std::make_shared<vextest::RecordingCommandRunner>();
    fake->script({3, "out"});
    TALVERON::setDefaultCommandRunner(fake);
    const auto r = TALVERON::defaultCommandRunner()->run({"/root/script.sh", "0.5"});
    TALVERON::setDefaultCommandRunner(nullptr);
    EXPECT_EQ(r.iExitCode, 3);
    ASSERT_EQ(fake->calls().size(), 1u);
    EXPECT_EQ(fake->calls()[0], (std::vector<std::string>{"/root/script.sh", "0.5"}));
}

}  // namespace
