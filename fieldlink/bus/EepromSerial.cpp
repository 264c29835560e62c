#include "EepromSerial.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace ZELMARK {
namespace Fieldlink {

namespace {

std::mutex& pathMutex() {
    static std::mutex m;
    return m;
}

std::string& path() {
    static std::string p = EepromSerial::kDefaultPath;
    return p;
}

}  // namespace

void EepromSerial::vSetPath(const std::string& newPath) {
    std::lock_guard<std::mutex> lock(pathMutex());
    path() = newPath.empty() ? kDefaultPath : newPath;
}

std::string EepromSerial::strGetPath() {
    std::lock_guard<std::mutex> lock(pathMutex());
    return path();
}

std::string EepromSerial::strRead() {
    const std::string file = strGetPath();
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("EEPROM " + file + ": " + std::strerror(errno));
    char bytes[kLength];
    in.read(bytes, kLength);
    const std::streamsize got = in.gcount();
    if (got < static_cast<std::streamsize>(kLength)) {
        throw std::runtime_error("EEPROM " + file + ": " + std::to_string(got) + " of 8 bytes");
    }
    std::string serial(bytes, kLength);
    for (char& c : serial) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7e) c = '.';
    }
    return serial;
}

}  // namespace Fieldlink
}  // namespace ZELMARK
