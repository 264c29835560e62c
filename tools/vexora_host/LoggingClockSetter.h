#pragma once
// The clock setter of a host on a PC: the time the box would set is logged,
// the machine's clock is left alone; it reports success.

#include "Clock.h"

namespace VexoraHost {

class LoggingClockSetter : public TALVERON::ClockSetter {
public:
    bool bSet(const struct timespec& when) override;
};

}  // namespace VexoraHost
