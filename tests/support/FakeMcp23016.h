#pragma once
// Chip model of the MCP23016 I/O expander for FakeI2cBus: register pairs
// GP0/GP1, OLAT0/1, IODIR0/1 (the pointer toggles within a pair), keys on
// GP0 bits 0 and 1 (low while pressed), GP0 bit 2 reading 1. Reads of GP
// give the latch on output lines and the pins on input lines. The keys and
// faults may be changed from another thread while the bus is in use.

#include "FakeI2cBus.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vextest {

class FakeMcp23016 : public FakeI2cChip {
public:
    // Keys held down: bit 0 key 1, bit 1 key 2.
    void setKeys(std::uint8_t keys) { u8Keys = keys; }
    // GP0 reads this byte instead of the pins (-1: the pins again).
    void setGp0Override(int value) { iGp0Override = value; }
    // The next n reads are not acknowledged.
    void failReads(int n) { iFailReads = n; }
    void setGp1Pins(std::uint8_t pins) { u8Gp1Pins = pins; }

    std::uint8_t gp0Latch() const;
    std::uint8_t gp1Latch() const;
    std::uint8_t direction(int port) const;
    // GP1 latch after each write that reached it.
    std::vector<std::uint8_t> gp1Writes() const;
    std::vector<std::uint8_t> gp0Writes() const;

    bool write(const std::vector<std::uint8_t>& bytes) override;
    int read(std::uint8_t* out, std::size_t count) override;

private:
    std::uint8_t portValue(int port) const;

    mutable std::mutex mtx;
    std::uint8_t regs[12] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
    std::uint8_t u8Pointer = 0;
    std::vector<std::uint8_t> gp0History, gp1History;
    std::atomic<std::uint8_t> u8Keys{0};
    std::atomic<int> iGp0Override{-1};
    std::atomic<int> iFailReads{0};
    std::atomic<std::uint8_t> u8Gp1Pins{0};
};

}  // namespace vextest
