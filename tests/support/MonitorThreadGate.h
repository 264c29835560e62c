#pragma once
// Holds the board monitor's thread in its sleeps on the fake board clock,
// so a test can stop the monitor while that thread is in the middle of
// something, or let it run a counted number of display passes.
//
// The gate stands in front of the expander on the fake I2C bus and knows
// the monitor thread as the one that pulls the display's reset line low
// (GP1 0xF7, init step 3); a gate shut before then holds it in the reset
// pulse's sleep, half-way through the display's initialisation. Install
// onSleep() as (part of) the FakeBoardClock's sleep hook.

#include "FakeI2cBus.h"
#include "FakeMcp23016.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vextest {

class MonitorThreadGate : public FakeI2cChip {
public:
    // Replaces the expander on the bus (and forwards to it).
    MonitorThreadGate(FakeI2cBus& bus, FakeMcp23016& expander);

    // From now on the monitor thread's sleeps wait here.
    void shut();
    // Lets every sleep through, now and later.
    void open();
    // Until the monitor thread waits at the shut gate; false after 5 s.
    bool awaitHeld();
    // Lets n sleeps through, then waits until the thread is held again;
    // false after 5 s.
    bool let(unsigned n);
    bool held();

    void onSleep();

    bool write(const std::vector<std::uint8_t>& bytes) override;
    int read(std::uint8_t* out, std::size_t count) override;

private:
    FakeMcp23016& inner;
    std::mutex mtx;
    std::condition_variable cv;
    std::thread::id monitorThread;
    bool bShut = false;
    bool bHeld = false;
    unsigned uPermits = 0;
    unsigned long ulArrivals = 0;
};

}  // namespace vextest
