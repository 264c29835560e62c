#include "board/timer.h"
#include "board/wlan_default.h"

#include "CommandRunner.h"
#include "FakeInterfaces.h"
#include "RecordingCommandRunner.h"
#include "TempDir.h"
#include "WlanFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

const std::string kVendorCmd = "grep -F \"machine\" /proc/cpuinfo";
const std::string kSsidCmd = "grep -F \"option ssid\" /etc/config/wireless";
const std::string kSsid630sCmd = "uci show wireless.ap.ssid";
const std::string kMacCmd = "ifconfig eth0 | awk '/HWaddr/ {print $5}'";
const std::string kPrompt = "Please press Enter to activate this console.";

// What differs between the module kinds in a reset.
struct Vendor {
    const char* name;
    std::string machine;
    std::string archive;     // factory configuration file
    std::string downloaded;  // the download's last line
    std::string ssidCmd;
    std::string ssidLine;
    std::string setPrefix;
};

const Vendor kWiznet{"WIZnet", "machine\t\t: WIZnet WizFi630A", "factoryconfig_wiznet.tar.gz",
                     "factoryconfig_wiznet.tar.gz 100% |*****************|  2048   0:00:00 ETA", kSsidCmd,
                     "\toption ssid 'Box'", "uci set wireless.@wifi-iface[0].ssid="};
const Vendor kDorin{"Dorin", "machine\t\t: Dorin DWM-W", "factoryconfig_dorin.tar.gz",
                    "wget: can't open '/tmp/factoryconfig_dorin.tar.gz': File exists", kSsidCmd,
                    "\toption ssid 'Box'", "uci set wireless.@wifi-iface[0].ssid="};
const Vendor k630s{"WIZnet 630S", "machine\t\t: WIZnet WizFi630S", "factoryconfig_wiznet630s.tar.gz",
                   "Download completed (2048 bytes)", kSsid630sCmd, "wireless.ap.ssid='Box'",
                   "uci set wireless.ap.ssid="};

struct WlanReset : vextest::WlanFixture {
    vextest::TempDir dir;
    std::string logPath = dir.file("WLAN_Reset_Log.log");
    vextest::FakeInterfaces interfaces;
    std::shared_ptr<vextest::RecordingCommandRunner> runner = std::make_shared<vextest::RecordingCommandRunner>();

    WlanReset() {
        TALVERON::setDefaultCommandRunner(runner);
        WLAN_Default_SetLogPath(logPath.c_str());
        interfaces.set({{"eth0", AF_INET, "192.168.1.2", "255.255.255.0"}});
        EXPECT_EQ(WLAN_Default_Init(), 0);
        console.setEcho(true);
    }
    ~WlanReset() override {
        WLAN_Default_SetLogPath(nullptr);
        TALVERON::setDefaultCommandRunner(nullptr);
    }

    // A module that answers every step; the vendor is known beforehand, as
    // the monitor learns it at start-up.
    void script(const Vendor& v, const std::string& mac = "00:08:DC:12:34:56") {
        console.answer(kVendorCmd, {v.machine});
        console.answer("firstboot", {"This will erase all settings and remove any installed packages. Are you sure? [N/y]"});
        console.answer("y", {"/dev/mtdblock6 is mounted as /overlay, only erasing files in /overlay/upper"});
        console.answer("reboot -f", {"[    0.000000] Linux version 4.14", kPrompt});
        console.answer(wget(v), {"Connecting to 192.168.1.2:80", v.downloaded});
        console.answer("sysupgrade -r /tmp/" + v.archive, {"Restoring config"});
        console.answer(v.ssidCmd, {v.ssidLine});
        console.answer(kMacCmd, {mac});
        ASSERT_NE(WLAN_Default_Vendor_Get(), 0);
        console.clearRecord();
    }
    static std::string wget(const Vendor& v) { return "wget -P /tmp/ http://192.168.1.2/web/backup/" + v.archive; }

    static Lines transcript(const Vendor& v, const std::string& setLine) {
        return {"", "firstboot", "y", "reboot -f", "", wget(v), "sysupgrade -r /tmp/" + v.archive, "",
                v.ssidCmd, "", kMacCmd, setLine, "uci commit", "", "reboot -f"};
    }
    std::size_t count(const std::string& command) {
        const Lines seen = console.commands();
        return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), command));
    }
    long long elapsedS(long long startNs) const { return (clock.nowNs() - startNs) / 1000000000LL; }
};

TEST_F(WlanReset, FullResetPerVendor) {
    for (const Vendor* v : {&kWiznet, &kDorin, &k630s}) {
        WLAN_Default_Vendor_Forget();
        script(*v);
        uint8_t error = 0;
        EXPECT_EQ(WLAN_Default(&error), 0) << v->name;
        EXPECT_EQ(error, 0);
        EXPECT_EQ(console.commands(), transcript(*v, v->setPrefix + "\"Box_123456\"")) << v->name;
    }
    const std::vector<std::vector<std::string>> wired = {
        {"sudo", "cp", "/etc/systemd/network/wired-dhcp.new", "/etc/systemd/network/wired-dhcp.network"},
        {"sync"},
        {"sudo", "systemctl", "restart", "systemd-networkd"},
    };
    std::vector<std::vector<std::string>> expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), wired.begin(), wired.end());
    EXPECT_EQ(runner->calls(), expected);
}

TEST_F(WlanReset, The630sLogNamesItsSsidQueryAndArchive) {
    script(k630s);
    uint8_t error = 0;
    ASSERT_EQ(WLAN_Default(&error), 0);
    const std::string log = vextest::readFile(logPath);
    EXPECT_NE(log.find("[e_SendWget] Vendor is WLAN_VENDORID_WIZNET_630S"), std::string::npos) << log;
    EXPECT_NE(log.find("[WLAN_Default_SSID_Get] Send GetSSID Wiznet630s done\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("[WLAN_VENDORID_WIZNET] Checking String..."), std::string::npos) << log;
}

TEST_F(WlanReset, TheLogFollowsTheSteps) {
    script(kWiznet);
    uint8_t error = 0;
    ASSERT_EQ(WLAN_Default(&error), 0);
    const std::string log = vextest::readFile(logPath);
    const Lines inOrder = {
        "*************************************************************\nNEW RESETLOG [",
        "]\n*************************************************************\n\n",
        "[RX: This will erase all settings and remove any installed packages. Are you sure? [N/y]]\n",
        "[WLAN_Com] e_SendY -> e_SendRebootAfterFirstBoot\n",
        "[WLAN_Com] e_SendRebootAfterFirstBoot -> e_FixDelayAfterFirstReboot\n",
        "[RX]: " + kPrompt + "]\n",
        "[WLAN_Com] e_FixDelayAfterFirstReboot -> e_WaitForValidIp (INIT COMPLETE)\n",
        "[WLAN_Com] VALID IP FOUND: 192.168.1.2\n",
        "[WLAN_VENDORID_WIZNET] Checking String...\n",
        "[WLAN_Com] e_SendSysUpgrade -> e_SendConfigWlanSSID\n",
        "[WLAN_Default_SSID_Get] Send GetSSID\n",
        "[WLAN_Com] SSID found: Box , MAC found: 00:08:DC:12:34:56\n",
        "[WLAN_Com] e_SendConfigWlanSSID -> e_SendRebootAfterSysUpgrade\n",
        "[WLAN_Com] e_SendRebootAfterSysUpgrade -> e_FixDelayAfterSecondReboot\n",
        "[WLAN_Com] e_FixDelayAfterSecondReboot -> e_Idle (INIT COMPLETE)\n",
    };
    std::size_t at = 0;
    for (const std::string& piece : inOrder) {
        const std::size_t found = log.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << "\n--- log:\n" << log;
        at = found + piece.size();
    }
}

// Without answers the retries run out: three first boots (20 s each), or
// three rounds of the 30-s delay and the address wait (40 s, 120 s for the
// 630S) when no address in 192.168.1. comes, or five downloads (60 s each).
TEST_F(WlanReset, RetriesRunOut) {
    const struct {
        const char* name;
        const Vendor* vendor;
        bool silentFirstBoot, noPromptNoAddress, silentDownload;
        std::string counted;
        std::size_t times;
        long long seconds;
    } cases[] = {
        {"first boot", &kWiznet, true, false, false, "firstboot", 3, 60},
        {"no address", &kWiznet, false, true, false, "reboot -f", 3, 3 * (30 + 40)},
        {"no address 630S", &k630s, false, true, false, "reboot -f", 3, 3 * (30 + 120)},
        {"download", &kDorin, false, false, true, wget(kDorin), 5, 5 * 60},
    };
    for (const auto& c : cases) {
        WLAN_Default_Vendor_Forget();
        script(*c.vendor);
        if (c.silentFirstBoot) console.answer("firstboot", {});
        if (c.noPromptNoAddress) {
            console.answer("reboot -f", {});
            interfaces.set({{"eth0", AF_INET, "10.0.0.5", "255.0.0.0"}});
        } else {
            interfaces.set({{"eth0", AF_INET, "192.168.1.2", "255.255.255.0"}});
        }
        if (c.silentDownload) console.answer(wget(*c.vendor), {});
        uint8_t error = 0;
        const long long start = clock.nowNs();
        EXPECT_EQ(WLAN_Default(&error), -1) << c.name;
        EXPECT_EQ(error, 99) << c.name;
        EXPECT_EQ(count(c.counted), c.times) << c.name;
        EXPECT_EQ(count("uci commit"), 0u) << c.name;
        EXPECT_GE(elapsedS(start), c.seconds) << c.name;
        EXPECT_LE(elapsedS(start), c.seconds + 5) << c.name;
    }
}

// The reset's waits are slept through the board clock, not spun: with a
// clock that moves a little on every read, nearly all of the run is sleep.
TEST_F(WlanReset, ResetSleepsBetweenPolls) {
    script(kWiznet);
    console.answer("firstboot", {});
    clock.setReadStepNs(1000000);
    const long long start = clock.nowNs();
    const long long sleptBefore = clock.sleptNs();
    uint8_t error = 0;
    EXPECT_EQ(WLAN_Default(&error), -1);
    const long long elapsed = clock.nowNs() - start;
    EXPECT_GE(elapsed, 60000000000LL);
    EXPECT_GE(clock.sleptNs() - sleptBefore, elapsed * 8 / 10);
}

// The SSID and MAC text read from the module go into a shell command inside
// double quotes: quote, '$', backtick and backslash are escaped; a name with
// a control character is not sent at all.
TEST_F(WlanReset, NameFromTheModuleIsEscapedOrRefused) {
    const struct {
        std::string ssid;
        std::string mac;
        std::string setLine;  // empty: no name is set
    } cases[] = {
        {"Bo\"x", "00:08:DC:12:34:56", "\"Bo\\\"x_123456\""},
        {"a$(reboot)", "00:08:DC:12:34:56", "\"a\\$(reboot)_123456\""},
        {"a`id`", "00:08:DC:12:34:56", "\"a\\`id\\`_123456\""},
        {"a\\b", "00:08:DC:12:34:56", "\"a\\\\b_123456\""},
        {"Box", "00:08:DC:1$:3\":56", "\"Box_1\\$3\\\"56\""},
        {"Bo\rx", "00:08:DC:12:34:56", ""},
        {"Bo\x1b[2Jx", "00:08:DC:12:34:56", ""},
        {"Bo\tx", "00:08:DC:12:34:56", ""},
        {"Box", "00:08:DC:1\x7f:34:56", ""},
    };
    for (const auto& c : cases) {
        Vendor v = kWiznet;
        v.ssidLine = "\toption ssid '" + c.ssid + "'";
        script(v, c.mac);
        uint8_t error = 0;
        const int result = WLAN_Default(&error);
        const Lines seen = console.commands();
        if (!c.setLine.empty()) {
            EXPECT_EQ(result, 0) << c.ssid;
            EXPECT_EQ(seen, transcript(v, v.setPrefix + c.setLine)) << c.ssid;
            continue;
        }
        // Nothing answers the reboot's wait then, so the reset runs out of retries.
        EXPECT_EQ(result, -1) << c.ssid;
        for (const std::string& s : seen) {
            EXPECT_EQ(s.find("uci"), std::string::npos) << s;
        }
        EXPECT_NE(vextest::readFile(logPath).find("[WLAN_Com] SSID refused"), std::string::npos);
    }
}

// A stop while the reset waits for the module ends it as failed; the next
// reset starts again from the first boot and runs whole.
TEST_F(WlanReset, AStopRequestEndsTheResetAsFailedAndTheNextRunsWhole) {
    struct ClearStop {
        ~ClearStop() { Timer_ClearStop(); }
    } clear;
    script(kWiznet);
    console.answer("firstboot", {});
    int sleeps = 0;
    clock.setSleepHook([&] {
        console.sync();
        if (++sleeps == 50) Timer_RequestStop();
    });
    uint8_t error = 0;
    const long long start = clock.nowNs();
    EXPECT_EQ(WLAN_Default(&error), -1);
    EXPECT_EQ(error, 99);
    EXPECT_LT(elapsedS(start), 1);
    EXPECT_EQ(console.commands(), (Lines{"", "firstboot"}));

    Timer_ClearStop();
    clock.setSleepHook([this] { console.sync(); });
    console.answer("firstboot", {"This will erase all settings and remove any installed packages. Are you sure? [N/y]"});
    console.clearRecord();
    error = 0;
    EXPECT_EQ(WLAN_Default(&error), 0);
    EXPECT_EQ(console.commands(), transcript(kWiznet, kWiznet.setPrefix + "\"Box_123456\""));
}

}  // namespace
