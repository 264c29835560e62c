#include "board/net.h"

#include "FakeInterfaces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Entry = vextest::FakeInterfaces::Entry;

TEST(Net, CalcIPAdrrPutsTheFirstFieldOnTop) {
    EXPECT_EQ(NET_CalcIPAdrr("192.168.1.10"), 0xC0A8010Au);
    EXPECT_EQ(NET_CalcIPAdrr("10.0.0.1"), 0x0A000001u);
    EXPECT_EQ(NET_CalcIPAdrr("300.1.1.1"), 0x2C010101u);  // each field cut to 8 bits
}

TEST(Net, AddressOfEth0WithAndWithoutIt) {
    vextest::FakeInterfaces interfaces;
    const Entry lo{"lo", AF_INET, "127.0.0.1", "255.0.0.0"};
    const Entry eth0{"eth0", AF_INET, "192.168.1.10", "255.255.255.0"};
    const Entry eth0v6{"eth0", AF_INET6, "fe80::1", ""};
    const Entry wlan{"wlan0", AF_INET, "10.0.0.5", "255.0.0.0"};
    const Entry bare{"eth0", 0, "", ""};
    const struct {
        const char* name;
        std::vector<Entry> entries;
        long long result;
        std::string address, mask;
    } cases[] = {
        {"loopback then eth0", {lo, eth0v6, eth0, wlan}, 0xC0A8010ALL, "192.168.1.10", "255.255.255.0"},
        {"eth0 first", {eth0, lo}, 0xC0A8010ALL, "192.168.1.10", "255.255.255.0"},
        {"no eth0", {lo, wlan}, -1, "", ""},
        {"eth0 only IPv6", {lo, eth0v6}, -1, "", ""},
        {"no interface has an address", {bare}, 0, "", ""},
        {"no interface at all", {}, 0, "", ""},
    };
    for (const auto& c : cases) {
        interfaces.set(c.entries);
        char* address = nullptr;
        char* mask = nullptr;
        EXPECT_EQ(NET_IPAddr_Get(&address, &mask), c.result) << c.name;
        ASSERT_NE(address, nullptr);
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(address, c.address) << c.name;
        EXPECT_EQ(mask, c.mask) << c.name;
        EXPECT_EQ(interfaces.outstanding(), 0) << c.name;
    }
}

TEST(Net, FailedListIsReported) {
    vextest::FakeInterfaces interfaces;
    interfaces.failList(true);
    char* address = nullptr;
    char* mask = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(NET_IPAddr_Get(&address, &mask), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "net: error getifaddrs!\n");
    EXPECT_STREQ(address, "");
    EXPECT_STREQ(mask, "");
}

}  // namespace
