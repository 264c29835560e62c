#pragma once
// The instruments of the emulated box on one emulator: data loggers from
// address 00 on (each with a structure of one digital connector with two
// channels, device settings, a recorded memory that goes on recording while
// a measurement runs, and measured values that change with time), an RTA at
// 80 and a battery instrument at 90, as the bus search finds them.
//
// The device name ("GB", programmed with "f4$<name>") and the measuring
// cycle ("Z1", programmed with "Z<cycle>") are kept and read back through
// the device settings, so a value set from the web comes back in the next
// settings read; each value set is noted on standard error.

#include "InstrumentEmulator.h"
#include "InstrumentMemory.h"
#include "InstrumentModel.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vextest {

class BoxInstruments {
public:
    static constexpr unsigned kMaxLoggers = 80;  // 00..79, below the RTA's address

    // Attaches `loggers` data loggers (1..kMaxLoggers), the RTA and the battery instrument.
    BoxInstruments(InstrumentEmulator& emulator, unsigned loggers);

    // Measured-value line of a logger's channel at a time (seconds since start):
    // "<connector>.<channel>;<value>" with a decimal comma.
    static std::string measuredLine(unsigned logger, unsigned channel, double seconds);
    // Recorded memory line n: the date on the first, a clock from 10:00:00 by seconds.
    static std::string memoryLine(unsigned n);

private:
    std::shared_ptr<InstrumentModel> makeLogger(unsigned index);

    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<InstrumentModel>> models;
    std::vector<InstrumentMemory> memories;
};

}  // namespace vextest
