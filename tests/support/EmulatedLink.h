#pragma once
// One emulated instrument model at address "01", reached through a real
// UART port on the emulator's pseudo-terminal. While it lives, the default
// clock is a fake one and the exchange time-out is short; both are put back
// when it ends. Link tests derive their fixtures from it.

#include "ComPort.h"

#include "FakeClock.h"
#include "InstrumentEmulator.h"
#include "InstrumentModel.h"

#include <cstdint>
#include <memory>

namespace vextest {

struct EmulatedLink {
    static constexpr std::uint64_t kNow = 45296780;  // 12:34:56.78 UTC

    explicit EmulatedLink(unsigned timeoutMs);
    ~EmulatedLink();
    EmulatedLink(const EmulatedLink&) = delete;
    EmulatedLink& operator=(const EmulatedLink&) = delete;

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kNow);
    InstrumentEmulator emulator;
    std::shared_ptr<InstrumentModel> model = std::make_shared<InstrumentModel>("V7.04");
    std::unique_ptr<ZELMARK::Fieldlink::ComPort> port;
};

}  // namespace vextest
