#include "Gpio.h"

#include "ExceptionLog.h"
#include "Logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

namespace ZELMARK {
namespace Fieldlink {

namespace {
struct OutRecord {
    std::uint32_t line;
    std::uint32_t value;
};
static_assert(sizeof(OutRecord) == 8, "the output record is 8 bytes");
}  // namespace

Gpio::Gpio() = default;

Gpio::~Gpio() {
    if (iDescriptor >= 0) close(iDescriptor);
}

std::mutex& Gpio::pathMutex() {
    static std::mutex m;
    return m;
}

std::string& Gpio::devicePath() {
    static std::string path;
    return path;
}

void Gpio::vSetDevicePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(pathMutex());
    devicePath() = path;
}

std::string Gpio::strGetDevicePath() {
    std::lock_guard<std::mutex> lock(pathMutex());
    return devicePath();
}

bool Gpio::bOpen() {
    if (bIsOpen) return true;
    const std::string path = strGetDevicePath();
    if (path.empty()) return false;
    iDescriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    bIsOpen = iDescriptor >= 0;
    return bIsOpen;
}

int Gpio::Out(unsigned int line, unsigned int value) {
    try {
        if (!bIsOpen) return -1;
        const OutRecord record{line, value};
        if (write(iDescriptor, &record, sizeof record) != static_cast<ssize_t>(sizeof record)) {
            vGpLog("Gpio out " + std::to_string(line) + " error!", 4);
            return -1;
        }
        return 0;
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "JV_Client::Gpio-Out failed");
    }
}

void Gpio::vGpLog(const std::string& text, int severity) {
    TALVERON::Logger::Instance().Log("Gpio: " + text, severity);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
