#include "board/monitor.h"
#include "board/monitor_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct MonitorShared : ::testing::Test {
    MonitorShared() { Monitor_ResetState(); }
    ~MonitorShared() override { Monitor_ResetState(); }
};

// The bus thread copies the SSID while the monitor thread replaces it: it
// sees one name or the other, never a mix.
TEST_F(MonitorShared, SsidIsNeverTorn) {
    const std::string a(39, 'a');
    const std::string b(39, 'b');
    Monitor_StoreSSID(a.c_str());
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) Monitor_StoreSSID(i % 2 ? a.c_str() : b.c_str());
        done = true;
    });
    int torn = 0;
    while (!done) {
        char ssid[MONITOR_SSID_SIZE];
        u8MonitorGetSSID(ssid);
        torn += ssid != a && ssid != b;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

// Status word (bus thread sets and clears, others read) and screen-saver
// count (key thread counts, monitor thread resets) shared without the
// monitor mutex.
TEST_F(MonitorShared, StatusWordAndScreenSaverCountAcrossThreads) {
    std::thread keys([] {
        for (int i = 0; i < 5000; ++i) vMonitorReadKeys();
    });
    std::thread bus([] {
        for (int i = 0; i < 5000; ++i) {
            MonitorSetStatus(MONITOR_STATUS_TRANSPARENT_REQ);
            MonitorDelStatus(MONITOR_STATUS_TRANSPARENT_REQ);
        }
    });
    unsigned seen = 0;
    for (int i = 0; i < 5000; ++i) {
        seen |= MonitorGetStatus();
        if (Monitor_State().u16ScreenSaveCnt > 100) Monitor_State().u16ScreenSaveCnt = 0;
    }
    keys.join();
    bus.join();
    EXPECT_EQ(seen & ~MONITOR_STATUS_TRANSPARENT_REQ, 0u);
    EXPECT_EQ(MonitorGetStatus(), 0u);
    EXPECT_LE(Monitor_State().u16ScreenSaveCnt, 5000);
}

}  // namespace
