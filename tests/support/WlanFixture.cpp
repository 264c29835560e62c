#include "WlanFixture.h"

#include "board/eventtimer.h"
#include "board/wlan_com.h"
#include "board/wlan_default.h"
#include "board/wlan_uart.h"

#include <cstdint>

namespace vextest {

namespace {
std::int64_t laterStart() {
    static std::int64_t start = 0;
    start += 1000000000000LL;
    return start;
}
}  // namespace

WlanFixture::WlanFixture() : clock(laterStart()) {
    WLAN_Com_ClearLines();
    EventTimer_CheckTimers();
    clock.setSleepHook([this] { console.sync(); });
    WLAN_Uart_SetDevice(console.devicePath().c_str());
}

WlanFixture::~WlanFixture() {
    WLAN_Default_StopTimer();
    WLAN_Default_Exit();
    WLAN_Default_Vendor_Forget();
    WLAN_Uart_SetDevice(nullptr);
    clock.setSleepHook(nullptr);
}

void WlanFixture::tick(int n) {
    for (int i = 0; i < n; ++i) {
        console.sync();
        clock.advanceMs(100);
        EventTimer_CheckTimers();
    }
}

}  // namespace vextest
