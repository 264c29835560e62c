#include "Logger.h"
#include "TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

using TALVERON::Logger;

namespace {

struct LoggerFixture : ::testing::Test {
    vextest::TempDir dir;
    Json::Value cfg;

    LoggerFixture() {
        cfg["LOGPATH"] = dir.path() + "/logs";
        cfg["LOGNAME"] = "gateway";
        cfg["LOGEXT"] = "txt";
        cfg["LOGSIZE"] = 2000;
        cfg["LOGFILES"] = 2;
        cfg["LOGLEVEL"] = 2;
    }
    ~LoggerFixture() override { Logger::Instance().reset(); }

    std::string file(const std::string& name) { return dir.path() + "/logs/" + name; }
    std::string current() {
        Logger::Instance().ForceFlushLog();
        return vextest::readFile(file("gateway.txt"));
    }
};

TEST_F(LoggerFixture, LevelChangeTakesEffectAtOnce) {
    Logger& log = Logger::Instance();
    log.configure(cfg);
    EXPECT_FALSE(log.isLog(1));
    EXPECT_TRUE(log.isLog(2));
    log.Log("debug-before", 1);
    log.Log("info-before", 2);

    cfg["LOGLEVEL"] = 0;
    log.configure(cfg);  // same file, new level
    log.Log("trace-after", 0);
    cfg["LOGLEVEL"] = 4;
    log.configure(cfg);
    log.Log("warning-ignored", 3);
    log.Log("error-kept", 4);

    const std::string text = current();
    EXPECT_EQ(text.find("debug-before"), std::string::npos);
    EXPECT_NE(text.find("info-before"), std::string::npos);
    EXPECT_NE(text.find("trace-after"), std::string::npos);
    EXPECT_EQ(text.find("warning-ignored"), std::string::npos);
    EXPECT_NE(text.find("error-kept"), std::string::npos);
}

TEST_F(LoggerFixture, RotatesAndKeepsTheConfiguredNumberOfFiles) {
    Logger& log = Logger::Instance();
    log.configure(cfg);
    for (int i = 0; i < 200; ++i) log.Log("line " + std::to_string(i) + " padding padding padding", 2);
    log.ForceFlushLog();
    namespace fs = boost::filesystem;
    EXPECT_TRUE(fs::exists(file("gateway.txt")));
    EXPECT_TRUE(fs::exists(file("gateway.1.txt")));
    EXPECT_TRUE(fs::exists(file("gateway.2.txt")));
    EXPECT_FALSE(fs::exists(file("gateway.3.txt")));
    EXPECT_LE(fs::file_size(file("gateway.txt")), 2000u);
    EXPECT_NE(current().find("line 199"), std::string::npos);
}

TEST_F(LoggerFixture, DeletionAtStartRemovesOldFiles) {
    boost::filesystem::create_directories(dir.path() + "/logs");
    vextest::writeFile(file("gateway.txt"), "old current\n");
    vextest::writeFile(file("gateway.1.txt"), "old rotated\n");
    cfg["LOGDELETE"] = true;
    Logger::Instance().configure(cfg);
    Logger::Instance().Log("fresh", 2);
    EXPECT_EQ(current().find("old current"), std::string::npos);
    EXPECT_FALSE(boost::filesystem::exists(file("gateway.1.txt")));
}

TEST_F(LoggerFixture, KeepsOldFilesWithoutDeletion) {
    boost::filesystem::create_directories(dir.path() + "/logs");
    vextest::writeFile(file("gateway.txt"), "old current\n");
    Logger::Instance().configure(cfg);
    Logger::Instance().Log("fresh", 2);
    const std::string text = current();
    EXPECT_NE(text.find("old current"), std::string::npos);
    EXPECT_NE(text.find("fresh"), std::string::npos);
}

TEST_F(LoggerFixture, UnwritablePlaceIsReported) {
    vextest::writeFile(dir.file("plainfile"), "x");
    cfg["LOGPATH"] = dir.file("plainfile") + "/sub";
    EXPECT_THROW(Logger::Instance().configure(cfg), std::exception);
    Logger::Instance().Log("still logs", 4);  // the previous sink stays usable
}

}  // namespace
