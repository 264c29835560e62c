#include "CommonComTime.h"

#include "ExceptionLog.h"

#include <boost/date_time/gregorian/gregorian.hpp>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace TALVERON {

namespace {

constexpr std::uint64_t kMsPerDay = 86400000ULL;

struct Fields {
    int day = 1, month = 1, year = 1970, hour = 0, minute = 0, second = 0, millis = 0;
};

// Reads `width` digits at `pos` into `out`; false when they are not all digits.
bool digits(const std::string& s, std::size_t& pos, std::size_t width, int& out) {
    if (pos + width > s.size()) return false;
    out = 0;
    for (std::size_t k = 0; k < width; ++k) {
        const unsigned char c = static_cast<unsigned char>(s[pos + k]);
        if (!std::isdigit(c)) return false;
        out = out * 10 + (c - '0');
    }
    pos += width;
    return true;
}

bool literal(const std::string& s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

bool readDate(const std::string& s, std::size_t& pos, Fields& f) {
    return digits(s, pos, 2, f.day) && literal(s, pos, '.') && digits(s, pos, 2, f.month) &&
           literal(s, pos, '.') && digits(s, pos, 4, f.year);
}

bool readTime(const std::string& s, std::size_t& pos, Fields& f) {
    if (!(digits(s, pos, 2, f.hour) && literal(s, pos, ':') && digits(s, pos, 2, f.minute) &&
          literal(s, pos, ':') && digits(s, pos, 2, f.second))) {
        return false;
    }
    return f.hour < 24 && f.minute < 60 && f.second < 60;
}

std::uint64_t dayNumber(const Fields& f) {
    // boost's date throws for an impossible day (31.02., month 13, ...)
    const boost::gregorian::date d(static_cast<unsigned short>(f.year), static_cast<unsigned short>(f.month),
                                   static_cast<unsigned short>(f.day));
    const boost::gregorian::date epoch(1970, 1, 1);
    const long days = (d - epoch).days();
    if (days < 0) throw std::invalid_argument("date before 1970");
    return static_cast<std::uint64_t>(days);
}

std::uint64_t timeOfDayMillis(const Fields& f) {
    return ((static_cast<std::uint64_t>(f.hour) * 60 + f.minute) * 60 + f.second) * 1000 + f.millis;
}

struct tm brokenDown(std::uint64_t ms, bool utc) {
    const time_t secs = static_cast<time_t>(ms / 1000);
    struct tm t {};
    if (utc) {
        gmtime_r(&secs, &t);
    } else {
        localtime_r(&secs, &t);
    }
    return t;
}

// `value` (>= 0) in decimal with at least `width` digits, zero-padded, at
// `out`; returns the end.
char* pPadded(char* out, int value, int width) {
    char digits[12];
    int n = 0;
    unsigned v = static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n < width) digits[n++] = '0';
    while (n > 0) *out++ = digits[--n];
    return out;
}

std::string format(const char* pattern, int a, int b, int c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, pattern, a, b, c);
    return buf;
}

}  // namespace

CommonComTime::CommonComTime() : CommonComTime(nullptr, nullptr) {}

CommonComTime::CommonComTime(std::shared_ptr<Clock> c, std::shared_ptr<ClockSetter> s)
    : clock(c ? std::move(c) : defaultClock()), setter(s ? std::move(s) : defaultClockSetter()) {}

std::uint64_t CommonComTime::u64GetActTimeMillis() { return clock->u64NowMillis(); }

void CommonComTime::vSleepMillis(std::uint64_t ms) { clock->vSleepMillis(ms); }

std::string CommonComTime::strGetActTimeMS10String() {
    const std::uint64_t now = u64GetActTimeMillis();
    const struct tm t = brokenDown(now, true);
    return format("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec) +
           format(".%02d", static_cast<int>((now % 1000) / 10), 0, 0);
}

// The fields of a UTC time from an unsigned count are never negative, so
// the digits are written directly (as "%02d" and "%04d" would write them):
// this runs once per line of an export.
void CommonComTime::vTimeDate(std::uint64_t ms, std::string& time, std::string& date) {
    const struct tm t = brokenDown(ms, true);
    char text[24];
    char* end = pPadded(text, t.tm_hour, 2);
    *end++ = ':';
    end = pPadded(end, t.tm_min, 2);
    *end++ = ':';
    end = pPadded(end, t.tm_sec, 2);
    time.assign(text, end);
    end = pPadded(text, t.tm_mday, 2);
    *end++ = '.';
    end = pPadded(end, t.tm_mon + 1, 2);
    *end++ = '.';
    end = pPadded(end, t.tm_year + 1900, 4);
    date.assign(text, end);
}

void CommonComTime::vActTimeDate(std::string& time, std::string& date, bool utc, bool withMillis) {
    const std::uint64_t now = u64GetActTimeMillis();
    const struct tm t = brokenDown(now, utc);
    time = format("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    if (withMillis) time += format(".%03d", static_cast<int>(now % 1000), 0, 0);
    date = format("%02d.%02d.%04d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
}

std::uint64_t CommonComTime::u64GetMillis(std::string& stamp) {
    Fields f;
    std::size_t pos = 0;
    if (!(readDate(stamp, pos, f) && literal(stamp, pos, ' ') && readTime(stamp, pos, f))) {
        throw std::invalid_argument("not a time stamp \"dd.mm.yyyy hh:mm:ss.fff\": \"" + stamp + "\"");
    }
    if (pos < stamp.size()) {
        const std::size_t width = stamp.size() - pos - 1;
        if (!literal(stamp, pos, '.') || width < 1 || width > 3 || !digits(stamp, pos, width, f.millis)) {
            throw std::invalid_argument("bad milliseconds in time stamp \"" + stamp + "\"");
        }
        for (std::size_t k = width; k < 3; ++k) f.millis *= 10;
    }
    try {
        return dayNumber(f) * kMsPerDay + timeOfDayMillis(f);
    } catch (const std::out_of_range& e) {
        throw std::invalid_argument("impossible date in time stamp \"" + stamp + "\"");
    }
}

void CommonComTime::vSetSystemTime(std::string& time) {
    try {
        Fields f;
        std::size_t pos = 0;
        if (!readTime(time, pos, f) || pos != time.size()) throw std::invalid_argument("not a time \"hh:mm:ss\": \"" + time + "\"");
        const std::uint64_t now = u64GetActTimeMillis();
        vSetClock(now - now % kMsPerDay + timeOfDayMillis(f), "vSetSystemTime");
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "CommonComTime::vSetSystemTime() failed");
    }
}

void CommonComTime::vSetSystemDate(std::string& date) {
    try {
        Fields f;
        std::size_t pos = 0;
        if (!readDate(date, pos, f) || pos != date.size()) throw std::invalid_argument("not a date \"dd.mm.yyyy\": \"" + date + "\"");
        std::uint64_t day;
        try {
            day = dayNumber(f);
        } catch (const std::out_of_range&) {
            throw std::invalid_argument("impossible date \"" + date + "\"");
        }
        const std::uint64_t now = u64GetActTimeMillis();
        vSetClock(day * kMsPerDay + now % kMsPerDay, "vSetSystemDate");
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "CommonComTime::vSetSystemDate() failed");
    }
}

void CommonComTime::vSetClock(std::uint64_t ms, const char* operation) {
    struct timespec when {};
    when.tv_sec = static_cast<time_t>(ms / 1000);
    when.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    if (!setter->bSet(when)) throw std::runtime_error(std::string(operation) + ": the system refused the new clock");
}

}  // namespace TALVERON
