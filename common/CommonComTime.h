#pragma once
// Time service: the current time in milliseconds and as texts, conversions
// of date-and-time texts, and setting the box's clock. Times are UTC
// unless a call says otherwise.
//
// Texts: time "hh:mm:ss", date "dd.mm.yyyy", time with hundredths
// "hh:mm:ss.cc", stamp "dd.mm.yyyy hh:mm:ss.fff" (the ".fff" may be missing).

#include "Clock.h"

#include <cstdint>
#include <memory>
#include <string>

namespace TALVERON {

class CommonComTime {
public:
    // Uses the process-wide clock and clock setter.
    CommonComTime();
    CommonComTime(std::shared_ptr<Clock> clock, std::shared_ptr<ClockSetter> setter = nullptr);

    std::uint64_t u64GetActTimeMillis();
    void vSleepMillis(std::uint64_t ms);

    // Current time "hh:mm:ss.cc".
    std::string strGetActTimeMS10String();
    // Time and date texts of a moment.
    void vTimeDate(std::uint64_t ms, std::string& time, std::string& date);
    // Current time and date texts; `withMillis` appends ".fff" to the time.
    void vActTimeDate(std::string& time, std::string& date, bool utc, bool withMillis);
    // Milliseconds since 1970-01-01 of "dd.mm.yyyy hh:mm:ss[.fff]"; throws
    // std::invalid_argument for a text it cannot convert.
    std::uint64_t u64GetMillis(std::string& stamp);

    // Set the clock's time of day ("hh:mm:ss") or date ("dd.mm.yyyy"), keeping
    // the other part. Strict parse; throws ExceptionLog on a bad text or when
    // the system refuses.
    void vSetSystemTime(std::string& time);
    void vSetSystemDate(std::string& date);

private:
    void vSetClock(std::uint64_t ms, const char* operation);

    std::shared_ptr<Clock> clock;
    std::shared_ptr<ClockSetter> setter;
};

}  // namespace TALVERON
