#include "LoggingClockSetter.h"

#include "Logger.h"

#include <string>

namespace VexoraHost {

bool LoggingClockSetter::bSet(const struct timespec& when) {
    TALVERON::Logger::Instance().Log(
        "vexora_host: clock not set, would be " + std::to_string(static_cast<long long>(when.tv_sec)) + " s", 2);
    return true;
}

}  // namespace VexoraHost
