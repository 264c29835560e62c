#include "board/timer.h"
#include "board/wlan_default.h"

#include "WlanFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string kVendorCmd = "grep -F \"machine\" /proc/cpuinfo";
const std::string kSsidCmd = "grep -F \"option ssid\" /etc/config/wireless";
const std::string kSsid630sCmd = "uci show wireless.ap.ssid";
const std::string kMacCmd = "ifconfig eth0 | awk '/HWaddr/ {print $5}'";
const std::string kDhcpCmd = "uci get dhcp.lan.ignore";

using Lines = std::vector<std::string>;

struct WlanDefault : vextest::WlanFixture {
    WlanDefault() { EXPECT_EQ(WLAN_Default_Init(), 0); }
    long long msSince(long long startNs) const { return (clock.nowNs() - startNs) / 1000000; }
};

TEST_F(WlanDefault, VendorFromTheMachineLine) {
    const struct {
        Lines answer;
        bool echo;
        int vendor;
    } cases[] = {
        {{"machine\t\t: WIZnet WizFi630S"}, false, WLAN_VENDORID_WIZNET_630S},  // though it names WIZnet
        {{"machine\t\t: WIZnet WizFi630A"}, false, WLAN_VENDORID_WIZNET},
        {{"system type : MT7628", "machine : Dorin DWM"}, false, WLAN_VENDORID_DORIN},
        {{"machine : Other"}, false, WLAN_VENDORID_UNKNOWN},
        {{"machine : Dorin"}, true, WLAN_VENDORID_DORIN},  // the echo names "machine" but also "grep"
    };
    for (const auto& c : cases) {
        WLAN_Default_Vendor_Forget();
        console.clearRecord();
        console.setEcho(c.echo);
        console.answer(kVendorCmd, c.answer);
        EXPECT_EQ(WLAN_Default_Vendor_Get(), c.vendor) << c.answer.back();
        EXPECT_EQ(console.commands(), (Lines{"", kVendorCmd}));
    }
    // Known once, it is not asked again.
    EXPECT_EQ(WLAN_Default_Vendor_Get(), WLAN_VENDORID_DORIN);
    EXPECT_EQ(console.commands().size(), 2u);
}

TEST_F(WlanDefault, VendorTimeOutIsZeroAndAskedAgain) {
    const long long start = clock.nowNs();
    EXPECT_EQ(WLAN_Default_Vendor_Get(), 0);
    EXPECT_GE(msSince(start), 10000);
    EXPECT_LT(msSince(start), 11000);
    console.answer(kVendorCmd, {"machine : WIZnet"});
    EXPECT_EQ(WLAN_Default_Vendor_Get(), WLAN_VENDORID_WIZNET);
    EXPECT_EQ(console.commands(), (Lines{"", kVendorCmd, "", kVendorCmd}));
}

TEST_F(WlanDefault, SsidQueryPerVendor) {
    const struct {
        const char* machine;
        Lines answer;
        int result;
        std::string ssid;
        std::string command;
    } cases[] = {
        {"machine : WIZnet", {"config wifi-iface", "\toption ssid 'Box'"}, 0, "Box", kSsidCmd},
        {"machine : Dorin", {"\toption ssid 'A b-1'"}, 0, "A b-1", kSsidCmd},
        {"machine : WIZnet WizFi630S", {"wireless.ap.ssid='Box630'"}, 0, "Box630", kSsid630sCmd},
        {"machine : WIZnet WizFi630S", {"option ssid 'Box'"}, -1, "", kSsid630sCmd},  // the other vendors' form
        {"machine : WIZnet", {"\toption ssid ''"}, -1, "", kSsidCmd},  // an empty SSID is no answer
        {"machine : WIZnet", {"\toption ssid 'Box"}, -1, "", kSsidCmd},
        {"machine : WIZnet", {"\toption ssid '" + std::string(39, 's') + "'"}, 0, std::string(39, 's'), kSsidCmd},
    };
    for (const auto& c : cases) {
        WLAN_Default_Vendor_Forget();
        console.clearRecord();
        console.answer(kVendorCmd, {c.machine});
        console.answer(kSsidCmd, {});
        console.answer(kSsid630sCmd, {});
        console.answer(c.command, c.answer);
        char ssid[WLAN_SSID_MAX + 1];
        std::strcpy(ssid, "old");
        uint8_t error = 0;
        const long long start = clock.nowNs();
        EXPECT_EQ(WLAN_Default_SSID_Get(ssid, &error), c.result) << c.answer.back();
        EXPECT_EQ(ssid, c.ssid) << c.answer.back();
        EXPECT_EQ(error, c.result == 0 ? 0 : 7) << c.answer.back();
        EXPECT_EQ(msSince(start) >= 10000, c.result != 0) << c.answer.back();
        EXPECT_EQ(console.commands(), (Lines{"", kVendorCmd, "", c.command}));
    }
}

// The SSID buffer holds 39 characters: a longer text between the quotes is
// no SSID and is not copied.
TEST_F(WlanDefault, SsidLongerThan39IsNoAnswer) {
    console.answer(kVendorCmd, {"machine : WIZnet"});
    console.answer(kSsidCmd, {"\toption ssid '" + std::string(40, 's') + "'"});
    struct {
        char ssid[WLAN_SSID_MAX + 1];
        char guard[64];
    } out;
    std::memset(&out, 'g', sizeof out);
    uint8_t error = 0;
    EXPECT_EQ(WLAN_Default_SSID_Get(out.ssid, &error), -1);
    EXPECT_EQ(error, 7);
    EXPECT_STREQ(out.ssid, "");
    EXPECT_EQ(std::string(out.guard, sizeof out.guard), std::string(sizeof out.guard, 'g'));
    char dst[WLAN_SSID_MAX + 1];
    EXPECT_EQ(WLAN_Default_ParseSSID(dst, ("x '" + std::string(40, 's') + "'").c_str()), -1);
    EXPECT_EQ(WLAN_Default_ParseSSID(dst, "x 'ok' 'no'"), 1);
    EXPECT_STREQ(dst, "ok");
}

TEST_F(WlanDefault, MacAddressIsALineOf17WithAColon) {
    const struct {
        Lines answer;
        int result;
        std::string mac;
    } cases[] = {
        {{"00:08:DC:12:34:56"}, 0, "00:08:DC:12:34:56"},
        {{"00:08:DC:12:34:5", "00:08:DC:12:34:567"}, -1, ""},  // 16 and 18 characters
        {{"0008DC123456ABCDE"}, -1, ""},  // 17 without a colon
        {{"HWaddr", "00:08:DC:AB:CD:EF"}, 0, "00:08:DC:AB:CD:EF"},
    };
    console.setEcho(true);
    for (const auto& c : cases) {
        console.answer(kMacCmd, c.answer);
        char mac[WLAN_MAC_LEN + 1];
        std::strcpy(mac, "old");
        uint8_t error = 0;
        EXPECT_EQ(WLAN_Default_MacAddress_Get(mac, &error), c.result) << c.answer[0];
        EXPECT_EQ(mac, c.mac);
        EXPECT_EQ(error, c.result == 0 ? 0 : 7);
    }
}

TEST_F(WlanDefault, DhcpGetReadsTheIgnoreFlag) {
    const struct {
        Lines answer;
        int state;
    } cases[] = {
        {{"1"}, 0},
        {{"0"}, 1},
        {{"", "1"}, 0},  // empty lines are skipped
        {{"uci: Entry not found"}, 1},
        {{}, -1},
    };
    for (const auto& c : cases) {
        console.answer(kDhcpCmd, c.answer);
        const long long start = clock.nowNs();
        EXPECT_EQ(WLAN_Default_DHCP_Get(), c.state) << c.answer.size();
        EXPECT_EQ(msSince(start) >= 10000, c.state == -1);
    }
}

// The console echoes what the box types, alone or after its prompt; the
// echo is not the module's answer.
TEST_F(WlanDefault, DhcpGetSkipsTheEcho) {
    const struct {
        bool echo;
        Lines answer;
        int state;
    } cases[] = {
        {true, {"1"}, 0},
        {true, {"0"}, 1},
        {false, {"root@WizFi630S:/# " + kDhcpCmd, "1"}, 0},
        {true, {}, -1},
        {true, {"uci commit dhcp", "1"}, 0},  // a late echo of an earlier command
    };
    for (const auto& c : cases) {
        console.setEcho(c.echo);
        console.answer(kDhcpCmd, c.answer);
        EXPECT_EQ(WLAN_Default_DHCP_Get(), c.state) << c.echo << c.answer.size();
    }
}

TEST_F(WlanDefault, DhcpSetCommitsAfterTheEchoAndReadsTheStateBack) {
    console.setEcho(true);
    console.answer(kDhcpCmd, {"0"});
    EXPECT_EQ(WLAN_Default_DHCP_Set(1), 1);
    EXPECT_EQ(console.commands(), (Lines{"", "uci set dhcp.lan.ignore=0", "uci commit dhcp", "", kDhcpCmd}));

    console.clearRecord();
    console.setEcho(false);  // nothing comes back: no commit
    console.answer(kDhcpCmd, {"0"});
    EXPECT_EQ(WLAN_Default_DHCP_Set(0), 1);
    EXPECT_EQ(console.commands(), (Lines{"", "uci set dhcp.lan.ignore=1", "", kDhcpCmd}));

    console.clearRecord();
    EXPECT_EQ(WLAN_Default_DHCP_Set(2), -1);
    console.sync();
    EXPECT_EQ(console.commands(), Lines{""});
}

// While a stop is requested every query on a silent module ends at once
// with its time-out result; the DHCP switch sends no commit.
TEST_F(WlanDefault, AStopRequestEndsEveryQueryWithItsTimeOutResult) {
    struct ClearStop {
        ~ClearStop() { Timer_ClearStop(); }
    } clear;
    Timer_RequestStop();
    const long long start = clock.nowNs();
    EXPECT_EQ(WLAN_Default_Vendor_Get(), 0);
    char ssid[WLAN_SSID_MAX + 1];
    std::strcpy(ssid, "old");
    uint8_t error = 0;
    EXPECT_EQ(WLAN_Default_SSID_Get(ssid, &error), -1);
    EXPECT_EQ(error, 7);
    EXPECT_STREQ(ssid, "");
    char mac[WLAN_MAC_LEN + 1];
    error = 0;
    EXPECT_EQ(WLAN_Default_MacAddress_Get(mac, &error), -1);
    EXPECT_EQ(error, 7);
    EXPECT_EQ(WLAN_Default_DHCP_Get(), -1);
    EXPECT_EQ(WLAN_Default_DHCP_Set(1), -1);
    EXPECT_LT(msSince(start), 100);
    const Lines sent = console.commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "uci commit dhcp"), 0);
}

}  // namespace
