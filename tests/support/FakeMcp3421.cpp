#include "FakeMcp3421.h"

#include "TempDir.h"

namespace vextest {

void FakeMcp3421::setCode(int input, std::uint32_t code) {
    std::lock_guard<std::mutex> lock(mtx);
    codes[input & 7] = code & 0xFFFFFF;
}

void FakeMcp3421::setBusyReads(int n) {
    std::lock_guard<std::mutex> lock(mtx);
    iBusyReads = n;
}

void FakeMcp3421::setNeverReady(bool never) {
    std::lock_guard<std::mutex> lock(mtx);
    bNeverReady = never;
}

void FakeMcp3421::failReads(int n) {
    std::lock_guard<std::mutex> lock(mtx);
    iFailReads = n;
}

std::vector<FakeMcp3421::Conversion> FakeMcp3421::conversions() const {
    std::lock_guard<std::mutex> lock(mtx);
    return done;
}

std::vector<std::uint8_t> FakeMcp3421::configWrites() const {
    std::lock_guard<std::mutex> lock(mtx);
    return configs;
}

int FakeMcp3421::iSelectedInput() const {
    int input = 0;
    const int lines[3] = {17, 19, 20};
    for (int bit = 0; bit < 3; ++bit) {
        const std::string value = readFile(strRoot + "/gpio" + std::to_string(lines[bit]) + "/value");
        if (!value.empty() && value[0] == '1') input |= 1 << bit;
    }
    return input;
}

bool FakeMcp3421::write(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mtx);
    if (bytes.size() != 1) return false;
    u8Config = bytes[0] & 0x7F;
    configs.push_back(bytes[0]);
    if ((bytes[0] & 0x80) != 0) {
        const int input = iSelectedInput();
        u32Latched = codes[input];
        done.push_back({input, bytes[0] & 0x03});
        iBusyLeft = iBusyReads;
    }
    return true;
}

int FakeMcp3421::read(std::uint8_t* out, std::size_t count) {
    std::lock_guard<std::mutex> lock(mtx);
    if (iFailReads > 0) {
        --iFailReads;
        return -1;
    }
    const bool busy = bNeverReady || iBusyLeft > 0;
    if (iBusyLeft > 0) --iBusyLeft;
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(u32Latched >> 16),
                                   static_cast<std::uint8_t>(u32Latched >> 8), static_cast<std::uint8_t>(u32Latched),
                                   static_cast<std::uint8_t>(u8Config | (busy ? 0x80 : 0x00))};
    const std::size_t n = count < 4 ? count : 4;
    for (std::size_t i = 0; i < n; ++i) out[i] = bytes[i];
    return static_cast<int>(n);
}

}  // namespace vextest
