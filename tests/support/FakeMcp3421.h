#pragma once
// Chip model of the MCP3421 ADC for FakeI2cBus (plain transfers). A write
// is the configuration byte; with bit 7 set it starts a conversion of the
// multiplexer input selected at that moment, which the model reads from
// the sysfs GPIO value files of lines 17, 19 and 20 under a root folder.
// A read gives the three data bytes of the last conversion and the
// configuration byte, whose bit 7 stays 1 for the first busy reads after a
// start (or for ever).

#include "FakeI2cBus.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vextest {

class FakeMcp3421 : public FakeI2cChip {
public:
    struct Conversion {
        int input;
        int gain;  // gain bits of the configuration
    };

    explicit FakeMcp3421(std::string gpioRoot) : strRoot(std::move(gpioRoot)) {}

    // The 24-bit output code for a multiplexer input (three bytes, most
    // significant first).
    void setCode(int input, std::uint32_t code);
    void setBusyReads(int n);
    void setNeverReady(bool never);
    // The next n reads are not acknowledged.
    void failReads(int n);

    std::vector<Conversion> conversions() const;
    std::vector<std::uint8_t> configWrites() const;

    bool write(const std::vector<std::uint8_t>& bytes) override;
    int read(std::uint8_t* out, std::size_t count) override;

private:
    int iSelectedInput() const;

    mutable std::mutex mtx;
    std::string strRoot;
    std::uint32_t codes[8] = {};
    std::uint32_t u32Latched = 0;
    std::uint8_t u8Config = 0x90;
    int iBusyReads = 0;
    int iBusyLeft = 0;
    bool bNeverReady = false;
    int iFailReads = 0;
    std::vector<Conversion> done;
    std::vector<std::uint8_t> configs;
};

}  // namespace vextest
