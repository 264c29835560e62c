// Box setting requests: log level, GA and transparent-mode setting, the
// wired network values and their apply step through the command runner.
#include "ComTask.h"

#include "JsonText.h"

#include "FakeBoardClock.h"
#include "MonitorBoard.h"
#include "RequestFixture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using vextest::Entry;
using vextest::Sent;
using ZELMARK::Fieldlink::ComTask;
using ZELMARK::Fieldlink::Monitor;

Json::Value u(unsigned n) { return Json::Value(Json::UInt(n)); }

struct BoxRequests : ::testing::Test, vextest::RequestFixture {
    vextest::TempDir dir;
    BoxRequests() {
        task.network.vSetLocation(dir.path() + "/network/", "wired.network");
        task.network.vSetTempFolder(dir.path() + "/");
    }
    std::vector<std::pair<std::string, Json::Value>> entries() {
        std::vector<std::pair<std::string, Json::Value>> out;
        for (const Sent& s : sent()) out.emplace_back(s.path, s.value);
        return out;
    }
    std::vector<int> messages() {
        std::vector<int> out;
        for (auto& t : sink.all())
            for (const Json::Value& m : t.getRootValue()["INST"]["MSG"]["VAL"]) out.push_back(m["NR"].asInt());
        return out;
    }
};

TEST_F(BoxRequests, IniSettings) {
    const struct {
        Entry entry;
        std::vector<std::pair<std::string, Json::Value>> sent;
    } cases[] = {
        {{"$.DATA.INI.LOG.VAL", "4"}, {{"$.DATA.INI.LOG.VAL", u(4)}, {"$.INI.CONFIG.LOGFILE.LOGLEVEL", u(4)}}},
        {{"$.DATA.INI.LOG.VAL", 0}, {{"$.DATA.INI.LOG.VAL", u(0)}, {"$.INI.CONFIG.LOGFILE.LOGLEVEL", u(0)}}},
        {{"$.DATA.INI.LOG.VAL", 5}, {{"$.DATA.INI.LOG.VAL", u(5)}, {"$.INI.CONFIG.LOGFILE.LOGLEVEL", u(5)}}},
        {{"$.DATA.INI.GA.VAL", "7"},
         {{"$.DATA.INI.GA.VAL", u(7)}, {"$.INI.CONFIG.CONNECTION.CONNECTION_GA", u(7)}}},
        {{"$.DATA.INI.XY.VAL", 1}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.first);
        sink.clear();
        serve({c.entry});
        EXPECT_EQ(entries(), c.sent);
    }
    EXPECT_EQ(task.jRoot()["INI"]["CONFIG"]["LOGFILE"]["LOGLEVEL"].asInt(), 5) << "the master copy follows";
}

// The logger clamps what it is given, so a level outside 0-5 must be
// refused before the lock, the answer or the INI value is written.
TEST_F(BoxRequests, HostileIniValuesAreRefusedWithNothingWritten) {
    setBoth("$.DATA.INI.LOG.INP.AUT", 1);
    setBoth("$.DATA.INI.GA.INP.AUT", 1);
    const Entry kHostile[] = {
        {"$.DATA.INI.LOG.VAL", 6},     {"$.DATA.INI.LOG.VAL", "9"},   {"$.DATA.INI.LOG.VAL", -1},
        {"$.DATA.INI.LOG.VAL", "-1"},  {"$.DATA.INI.LOG.VAL", "4x"},  {"$.DATA.INI.LOG.VAL", 4.5},
        {"$.DATA.INI.LOG.VAL", ""},    {"$.DATA.INI.LOG.VAL", Json::Value()}, {"$.DATA.INI.GA.VAL", "1\n2"},
        {"$.DATA.INI.GA.VAL", -3},
    };
    for (const Entry& e : kHostile) {
        SCOPED_TRACE(e.first + " " + TALVERON::JSON::toText(e.second));
        sink.clear();
        serve({e});
        EXPECT_TRUE(sent().empty());
    }
    EXPECT_EQ(task.jRoot()["INI"]["CONFIG"]["LOGFILE"]["LOGLEVEL"].asInt(), 2);
}

TEST_F(BoxRequests, TransparentModeSettingFollowsTheMeasuringState) {
    serve({{"$.DATA.INI.TR.VAL", true}});
    EXPECT_TRUE(task.monitor.bGetStatus(Monitor::MON_STAT_TRANSPARENT_REQ));
    EXPECT_EQ(sink.lastSet("$.INI.CONFIG.CONNECTION.CONNECTION_TR"), true);
    EXPECT_EQ(sink.lastSet("$.DATA.INI.TR.VAL"), true);

    sink.clear();
    task.u8MeasStatus = ComTask::MEAS_STARTED;
    serve({{"$.DATA.INI.TR.VAL", true}});
    EXPECT_FALSE(task.monitor.bGetStatus(Monitor::MON_STAT_TRANSPARENT_REQ));
    EXPECT_EQ(messages(), std::vector<int>{898});
    EXPECT_EQ(entries(), (std::vector<std::pair<std::string, Json::Value>>{{"$.DATA.INI.TR.VAL", false}}));
}

TEST_F(BoxRequests, NetworkValues) {
    const std::string kRows = "$.DISP";
    const struct {
        Entry entry;
        std::vector<std::pair<std::string, Json::Value>> sent;  // before the display rows
    } cases[] = {
        {{"$.DATA.IP.DHCP.VAL", 1}, {{"$.DATA.IP.DHCP.VAL", false}, {"$.DATA.IP.SNET.VAL", "255.255.255.0"}}},
        {{"$.DATA.IP.DHCP.VAL", true}, {{"$.DATA.IP.DHCP.VAL", true}}},
        {{"$.DATA.IP.DHCP.VAL", false}, {{"$.DATA.IP.DHCP.VAL", false}, {"$.DATA.IP.SNET.VAL", "255.255.255.0"}}},
        {{"$.DATA.IP.IPA.VAL", 5}, {{"$.DATA.IP.IPA.VAL", "0.0.0.0"}}},
        {{"$.DATA.IP.IPA.VAL", "192.168.1.20"}, {{"$.DATA.IP.IPA.VAL", "192.168.1.20"}}},
        {{"$.DATA.IP.SNET.VAL", "255.255.254.0"}, {{"$.DATA.IP.SNET.VAL", "255.255.254.0"}}},
        {{"$.DATA.IP.GTW.VAL", "192.168.1.1"}, {{"$.DATA.IP.GTW.VAL", "192.168.1.1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.first + " " + TALVERON::JSON::toText(c.entry.second));
        sink.clear();
        serve({c.entry});
        auto got = entries();
        ASSERT_GT(got.size(), c.sent.size()) << "display rows follow";
        got.resize(c.sent.size());
        EXPECT_EQ(got, c.sent);
    }
    EXPECT_FALSE(task.network.bGetDhcp());
    EXPECT_EQ(task.network.strGetIp(), "192.168.1.20");
    EXPECT_EQ(task.network.strGetNetMask(), "255.255.254.0");
    EXPECT_EQ(task.network.strGetGateway(), "192.168.1.1");
    EXPECT_TRUE(runner->calls().empty()) << "nothing is applied before APP";
}

// Only dotted quads and prefix masks reach the network file.
TEST_F(BoxRequests, HostileAddressesAreRefusedWithNothingWritten) {
    setBoth("$.DATA.IP.IPA.INP.AUT", 1);
    std::string ip = "10.0.0.2", mask = "255.255.255.0", gw = "10.0.0.1";
    task.network.vSetIp(ip);
    task.network.vSetNetMask(mask);
    task.network.vSetGateway(gw);
    const Entry kHostile[] = {
        {"$.DATA.IP.IPA.VAL", "10.0.0.3\nDNS=1.2.3.4"}, {"$.DATA.IP.IPA.VAL", "10.0.0"},
        {"$.DATA.IP.IPA.VAL", "256.0.0.1"},            {"$.DATA.IP.IPA.VAL", "10.0.0.3/8"},
        {"$.DATA.IP.IPA.VAL", " 10.0.0.3"},            {"$.DATA.IP.IPA.VAL", "host"},
        {"$.DATA.IP.IPA.VAL", ""},                     {"$.DATA.IP.SNET.VAL", "255.0.255.0"},
        {"$.DATA.IP.SNET.VAL", "24"},                  {"$.DATA.IP.GTW.VAL", "10.0.0.1]\n[Route]"},
        {"$.DATA.IP.GTW.VAL", "0x0a.0.0.1"},
    };
    for (const Entry& e : kHostile) {
        SCOPED_TRACE(e.first + " " + TALVERON::JSON::toText(e.second));
        sink.clear();
        serve({e});
        EXPECT_TRUE(sent().empty());
    }
    EXPECT_EQ(task.network.strGetIp(), "10.0.0.2");
    EXPECT_EQ(task.network.strGetNetMask(), "255.255.255.0");
    EXPECT_EQ(task.network.strGetGateway(), "10.0.0.1");
}

// A runner whose "sudo cp" copies like the real one, so the new file can
// be read.
struct CopyingRunner : vextest::RecordingCommandRunner {
    TALVERON::CommandResult run(const std::vector<std::string>& argv) override {
        TALVERON::CommandResult r = RecordingCommandRunner::run(argv);
        if (r.iExitCode == 0 && argv.size() == 4 && argv[1] == "cp") vextest::writeFile(argv[3], vextest::readFile(argv[2]));
        return r;
    }
};

// The apply step also switches the WLAN module's DHCP server.
struct ApplyRequests : BoxRequests {
    vextest::FakeBoardClock boardClock{vextest::MonitorBoard::clockStart()};
    vextest::MonitorBoard board;
    ApplyRequests() {
        boardClock.setSleepHook([this] {
            board.console.sync();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
    }
    ~ApplyRequests() override { boardClock.setSleepHook(nullptr); }
};

TEST_F(ApplyRequests, ApplyWritesThroughATemporaryFileAndRestartsTheNetwork) {
    auto copying = std::make_shared<CopyingRunner>();
    TALVERON::setDefaultCommandRunner(copying);
    ::mkdir((dir.path() + "/network").c_str(), 0700);
    setBoth("$.DATA.IP.APP.INP.AUT", 4);
    std::string ip = "10.0.0.2", mask = "255.255.255.0", gw = "10.0.0.1";
    task.network.vSetIp(ip);
    task.network.vSetNetMask(mask);
    task.network.vSetGateway(gw);
    const std::uint64_t before = clock->u64NowMillis();
    serve({{"$.DATA.IP.APP.VAL", true}});

    const auto calls = copying->calls();
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_EQ(calls[0].size(), 4u);
    EXPECT_EQ(calls[0][0], "sudo");
    EXPECT_EQ(calls[0][1], "cp");
    EXPECT_EQ(calls[0][2].rfind(dir.path() + "/wired.network.", 0), 0u) << calls[0][2];
    EXPECT_EQ(calls[0][3], dir.path() + "/network/wired.network");
    EXPECT_EQ(calls[1], (std::vector<std::string>{"sudo", "systemctl", "restart", "systemd-networkd"}));
    EXPECT_EQ(vextest::readFile(dir.path() + "/network/wired.network"),
              "[Network]\nAddress=10.0.0.2/24\nGateway=10.0.0.1\n");
    EXPECT_NE(::access(calls[0][2].c_str(), F_OK), 0) << "the temporary file is gone";
    EXPECT_GE(clock->u64NowMillis() - before, 2000u);

    const std::vector<std::string> p = paths();
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(p[0], "$.DATA.IP.APP.INP.AUT");
    EXPECT_EQ(p[1], "$.DATA.IP.APP.VAL");
    EXPECT_EQ(p[2], "$.DATA.IP.APP.INP.AUT");
    EXPECT_EQ(p.back(), "$.DATA.IP.APP.INP.AUT");
    EXPECT_EQ(messages(), std::vector<int>{957});
    EXPECT_EQ(sink.lastSet("$.DATA.IP.APP.VAL"), false);
}

TEST_F(BoxRequests, FailuresOfSaveAndApplyAreReported) {
    std::string ip = "10.0.0.2", mask = "255.255.255.0";
    task.network.vSetIp(ip);
    task.network.vSetNetMask(mask);
    const struct {
        const char* name;
        std::vector<int> exits;  // of the copy, then of the restart
        bool tempIsFile;
        std::size_t calls;
        std::vector<int> messages;
    } cases[] = {
        {"copy refused", {1}, false, 1, {0}},
        {"copy not run", {-1}, false, 1, {0}},
        {"restart failed", {0, 1}, false, 2, {957, 0}},
        {"no temporary file", {0}, true, 0, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        auto scripted = std::make_shared<vextest::RecordingCommandRunner>();
        for (int exit : c.exits) scripted->script({exit, ""});
        TALVERON::setDefaultCommandRunner(scripted);
        const std::string temp = dir.file(std::string("temp-") + c.name);
        if (c.tempIsFile) {
            vextest::writeFile(temp, "");
        } else {
            ::mkdir(temp.c_str(), 0700);
        }
        task.network.vSetTempFolder(temp + "/");
        serve({{"$.DATA.IP.APP.VAL", true}});
        EXPECT_EQ(scripted->calls().size(), c.calls);
        EXPECT_EQ(messages(), c.messages) << "a failure message";
    }
}

TEST_F(BoxRequests, ApplyFalseOnlyResetsTheFlag) {
    serve({{"$.DATA.IP.APP.VAL", false}});
    EXPECT_EQ(entries(), (std::vector<std::pair<std::string, Json::Value>>{{"$.DATA.IP.APP.VAL", false}}));
    EXPECT_TRUE(runner->calls().empty());
}

}  // namespace
