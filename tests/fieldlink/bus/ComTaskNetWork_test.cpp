// The wired network file (decode, encode, masks, start-up report) and the
// settings report of the INI values.
#include "ComTask.h"

#include "JsonText.h"

#include "RequestFixture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using NetWork = ZELMARK::Fieldlink::ComTask::NetWork;

Json::Value u(unsigned n) { return Json::Value(Json::UInt(n)); }

struct Decoded {
    bool dhcp;
    std::string ip, gateway, mask;
};

TEST(NetWorkFile, Decode) {
    const struct {
        const char* name;
        std::string text;
        Decoded want;
    } cases[] = {
        {"static", "[Match]\nName=eth0\n\n[Network]\nAddress=192.168.0.5/24\nGateway=192.168.0.1\n",
         {false, "192.168.0.5", "192.168.0.1", "255.255.255.0"}},
        {"dhcp", "[Match]\nName=eth0\n[Network]\nDHCP=yes\n", {true, "0.0.0.0", "0.0.0.0", "255.255.255.0"}},
        {"dhcp ipv4", "[Network]\nDHCP=ipv4\n", {true, "0.0.0.0", "0.0.0.0", "255.255.255.0"}},
        {"dhcp no", "[Network]\nDHCP=no\nAddress=10.1.2.3/16\n", {false, "10.1.2.3", "", "255.255.0.0"}},
        {"dhcp in a comment", "[Network]\n# DHCP=yes\nAddress=10.1.2.3/8 # was DHCP\n",
         {false, "10.1.2.3", "", "255.0.0.0"}},
        {"dhcp in another section", "[DHCP]\nDHCP=yes\n[Network]\nAddress=10.1.2.3/8\n",
         {false, "10.1.2.3", "", "255.0.0.0"}},
        {"no prefix", "[Network]\nAddress=10.1.2.3\n", {false, "10.1.2.3", "", "0.0.0.0"}},
        {"prefix 33", "[Network]\nAddress=10.1.2.3/33\n", {false, "10.1.2.3", "", "255.255.255.255"}},
        {"dns kept apart", "[Network]\nAddress=10.1.2.3/24\nGateway=10.1.2.1\nDNS=10.1.2.2\n",
         {false, "10.1.2.3", "10.1.2.1", "255.255.255.0"}},
        {"no addresses", "[Network]\n", {false, "", "", "0.0.0.0"}},
        {"empty", "", {false, "", "", "0.0.0.0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetWork n;
        std::string text = c.text;
        n.vDecodeNetWork(text);
        EXPECT_EQ(n.bGetDhcp(), c.want.dhcp);
        EXPECT_EQ(n.strGetIp(), c.want.ip);
        EXPECT_EQ(n.strGetGateway(), c.want.gateway);
        EXPECT_EQ(n.strGetNetMask(), c.want.mask);
    }
}

TEST(NetWorkFile, EncodeKeepsWhatTheBoxDoesNotManage) {
    const struct {
        const char* name;
        std::string read;
        bool dhcp;
        std::string written;
    } cases[] = {
        {"static", "[Match]\nName=eth0\n\n[Network]\nAddress=192.168.0.5/24\nGateway=192.168.0.1\n", false,
         "[Match]\nName=eth0\n\n[Network]\nAddress=192.168.0.5/24\nGateway=192.168.0.1\n"},
        {"to dhcp", "[Match]\nName=eth0\n\n[Network]\nAddress=192.168.0.5/24\nGateway=192.168.0.1\n", true,
         "[Match]\nName=eth0\n\n[Network]\nDHCP=yes\n"},
        {"other keys and sections", "# box\n[Network]\nDHCP=yes\nDNS=1.1.1.1\n[Route]\nGateway=10.0.0.9\n", false,
         "# box\n[Network]\nAddress=0.0.0.0/24\nGateway=0.0.0.0\nDNS=1.1.1.1\n[Route]\nGateway=10.0.0.9\n"},
        {"no network section", "[Match]\nName=eth0", true, "[Match]\nName=eth0\n[Network]\nDHCP=yes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetWork n;
        std::string text = c.read;
        n.vDecodeNetWork(text);
        n.vSetDhcp(c.dhcp);
        std::string written;
        n.vEncodeNetWork(written);
        EXPECT_EQ(written, c.written);
        NetWork again;
        again.vDecodeNetWork(written);
        std::string twice;
        again.vEncodeNetWork(twice);
        EXPECT_EQ(twice, written) << "read and written again, the file stays as it is";
    }
}

TEST(NetWorkFile, Masks) {
    const struct {
        std::string text;
        unsigned prefix;
    } toPrefix[] = {{"255.255.255.0", 24}, {"255.255.254.0", 23}, {"255.0.255.0", 8},
                    {"255.255.255", 0},    {"0.0.0.0", 0},         {"255.255.255.255", 32}};
    for (auto c : toPrefix) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NetWork::u32MaskstringTol(c.text), c.prefix);
    }
    const struct {
        unsigned long n;
        unsigned mask;
    } toMask[] = {{0, 0}, {1, 0x80000000u}, {24, 0xffffff00u}, {31, 0xfffffffeu}, {32, 0xffffffffu},
                  {33, 0xffffffffu}};
    for (auto c : toMask) EXPECT_EQ(NetWork::u32lToMask(c.n), c.mask) << c.n;
}

TEST(NetWorkFile, StartUpReportReadsTheConfiguredFile) {
    vextest::TempDir dir;
    vextest::writeFile(dir.file("eth.network"), "[Network]\nAddress=10.0.0.7/16\nGateway=10.0.0.1\n");
    NetWork n;
    n.vSetLocation(dir.path(), "eth.network");
    std::unique_ptr<TALVERON::Telegram> t(n.ptInit());
    EXPECT_EQ(t->sdwDestination, 0);
    const Json::Value& set = t->getRootValue()["INST"]["SET"]["VAL"];
    ASSERT_EQ(set.size(), 4u);
    EXPECT_EQ(set[0]["VAL"], false);
    EXPECT_EQ(set[1]["VAL"], "10.0.0.7");
    EXPECT_EQ(set[2]["VAL"], "255.255.0.0");
    EXPECT_EQ(set[3]["VAL"], "10.0.0.1");

    NetWork missing;
    missing.vSetLocation(dir.file("none"), "eth.network");
    std::unique_ptr<TALVERON::Telegram> empty(missing.ptInit());
    EXPECT_EQ(empty->getRootValue()["INST"]["SET"]["VAL"][1]["VAL"], "");
}

struct LoadSettings : ::testing::Test, vextest::RequestFixture {
    void ini(const char* config) {
        task.jMaster.getRootValue()["INI"]["CONFIG"] = vextest::parsed(config);
        sink.clear();
        task.vLoadSettings();
    }
};

TEST_F(LoadSettings, ReportsTheIniValues) {
    const struct {
        const char* config;
        std::vector<std::pair<std::string, Json::Value>> entries;
        bool startTransparent;
    } cases[] = {
        {R"({"CONNECTION":{"CONNECTION_TR":true}})", {{"$.DATA.INI.TR.VAL", true}}, true},
        {R"({"LOGFILE":{"LOGLEVEL":"4"},"CONNECTION":{"CONNECTION_GA":2,"CONNECTION_TR":0}})",
         {{"$.DATA.INI.LOG.VAL", u(4)}, {"$.DATA.INI.GA.VAL", u(2)}, {"$.DATA.INI.TR.VAL", false}},
         false},
        {R"({"LOGFILE":{"LOGLEVEL":4.5},"CONNECTION":{"CONNECTION_GA":"x","CONNECTION_TR":"yes"}})",
         {{"$.DATA.INI.LOG.VAL", u(3)}, {"$.DATA.INI.GA.VAL", u(0)}, {"$.DATA.INI.TR.VAL", false}},
         false},
        {R"({"LOGFILE":{"LOGLEVEL":null}})", {{"$.DATA.INI.LOG.VAL", u(3)}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        task.qndrl.bStartTransp = false;
        ini(c.config);
        std::vector<std::pair<std::string, Json::Value>> got;
        for (const vextest::Sent& s : sent()) got.emplace_back(s.path, s.value);
        EXPECT_EQ(got, c.entries);
        EXPECT_EQ(task.qndrl.bStartTransp, c.startTransparent);
    }
    EXPECT_TRUE(log.contains("vLoadSettings: Can not read Loglevel"));
    EXPECT_TRUE(log.contains("vLoadSettings: Can not read GA"));
    EXPECT_TRUE(log.contains("vLoadSettings: No GA in inijson"));
}

TEST_F(LoadSettings, TheNetworkFileIsASetting) {
    vextest::TempDir dir;
    vextest::writeFile(dir.file("box.network"), "[Network]\nDHCP=yes\n");
    ini(("{\"NETWORK\":{\"NETWORK_FOLDER\":\"" + dir.path() + "\",\"NETWORK_FILE\":\"box.network\"}}").c_str());
    EXPECT_EQ(task.network.strFilePath(), dir.path() + "/box.network");
    std::unique_ptr<TALVERON::Telegram> t(task.network.ptInit());
    EXPECT_EQ(t->getRootValue()["INST"]["SET"]["VAL"][0]["VAL"], true);

    NetWork defaults;
    EXPECT_EQ(defaults.strFilePath(), "/etc/systemd/network/wired-dhcp.network");
}

TEST_F(LoadSettings, DefaultNetworkTelegram) {
    std::unique_ptr<TALVERON::Telegram> t(task.ptgGetDataIp());
    EXPECT_EQ(TALVERON::JSON::toText(t->getRootValue()["INST"]["SET"]["VAL"]),
              R"([{"DEST":{"PATH":"$.DATA.IP.DHCP.VAL"},"MODE":0,"VAL":true},)"
              R"({"DEST":{"PATH":"$.DATA.IP.IPA.VAL"},"MODE":0,"VAL":"0.0.0.0"},)"
              R"({"DEST":{"PATH":"$.DATA.IP.SNET.VAL"},"MODE":0,"VAL":"255.255.255.0"}])");
}

}  // namespace
