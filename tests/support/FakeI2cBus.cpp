#include "FakeI2cBus.h"

#include "board/i2c.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <stdexcept>

namespace vextest {

namespace {

FakeI2cBus* current = nullptr;

int busOpen(const char* path, int flags) { return current->open(path, flags); }
int busClose(int fd) { return current->close(fd); }
int busIoctl(int fd, unsigned long request, void* arg) { return current->ioctl(fd, request, arg); }
ssize_t busRead(int fd, void* buffer, size_t count) { return current->read(fd, buffer, count); }
ssize_t busWrite(int fd, const void* buffer, size_t count) { return current->write(fd, buffer, count); }

const I2C_Bus fakeBus = {busOpen, busClose, busIoctl, busRead, busWrite};

}  // namespace

FakeI2cBus::FakeI2cBus() {
    if (current != nullptr) throw std::logic_error("FakeI2cBus: one at a time");
    current = this;
    I2C_SetBus(&fakeBus);
}

FakeI2cBus::~FakeI2cBus() {
    I2C_Close();
    I2C_SetBus(nullptr);
    current = nullptr;
}

void FakeI2cBus::attach(std::uint8_t address, FakeI2cChip& chip) {
    std::lock_guard<std::mutex> lock(mtx);
    chips[address] = &chip;
}

void FakeI2cBus::detach(std::uint8_t address) {
    std::lock_guard<std::mutex> lock(mtx);
    chips.erase(address);
}

void FakeI2cBus::failOpen(const std::string& path) {
    std::lock_guard<std::mutex> lock(mtx);
    failing.insert(path);
}

std::vector<FakeI2cBus::Message> FakeI2cBus::messages() const {
    std::lock_guard<std::mutex> lock(mtx);
    return log;
}

std::vector<std::vector<std::uint8_t>> FakeI2cBus::writesTo(std::uint8_t address) const {
    std::lock_guard<std::mutex> lock(mtx);
    std::vector<std::vector<std::uint8_t>> out;
    for (const Message& m : log) {
        if (m.address == address && !m.read) out.push_back(m.bytes);
    }
    return out;
}

void FakeI2cBus::clearLog() {
    std::lock_guard<std::mutex> lock(mtx);
    log.clear();
}

std::vector<std::string> FakeI2cBus::opens() const {
    std::lock_guard<std::mutex> lock(mtx);
    return opened;
}

int FakeI2cBus::open(const char* path, int) {
    std::lock_guard<std::mutex> lock(mtx);
    opened.emplace_back(path);
    if (failing.count(path) != 0) {
        errno = ENOENT;
        return -1;
    }
    const int fd = iNextFd++;
    slaves[fd] = 0;
    return fd;
}

int FakeI2cBus::close(int fd) {
    std::lock_guard<std::mutex> lock(mtx);
    if (slaves.erase(fd) == 0) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

bool FakeI2cBus::bWrite(std::uint8_t address, const std::uint8_t* bytes, std::size_t count) {
    std::vector<std::uint8_t> data(bytes, bytes + count);
    log.push_back({address, false, data});
    auto it = chips.find(address);
    return it != chips.end() && it->second->write(data);
}

int FakeI2cBus::iRead(std::uint8_t address, std::uint8_t* bytes, std::size_t count) {
    auto it = chips.find(address);
    const int n = it == chips.end() ? -1 : it->second->read(bytes, count);
    log.push_back({address, true, n > 0 ? std::vector<std::uint8_t>(bytes, bytes + n) : std::vector<std::uint8_t>()});
    return n;
}

int FakeI2cBus::ioctl(int fd, unsigned long request, void* arg) {
    std::lock_guard<std::mutex> lock(mtx);
    auto slave = slaves.find(fd);
    if (slave == slaves.end()) {
        errno = EBADF;
        return -1;
    }
    if (request == I2C_SLAVE) {
        const auto address = reinterpret_cast<std::uintptr_t>(arg);
        if (address > 0x7F) {
            errno = EINVAL;
            return -1;
        }
        slave->second = static_cast<std::uint8_t>(address);
        return 0;
    }
    if (request != I2C_RDWR) {
        errno = ENOTTY;
        return -1;
    }
    auto* transaction = static_cast<struct i2c_rdwr_ioctl_data*>(arg);
    for (unsigned i = 0; i < transaction->nmsgs; ++i) {
        struct i2c_msg& m = transaction->msgs[i];
        const auto address = static_cast<std::uint8_t>(m.addr);
        const bool ok = (m.flags & I2C_M_RD) != 0 ? iRead(address, m.buf, m.len) == static_cast<int>(m.len)
                                                  : bWrite(address, m.buf, m.len);
        if (!ok) {
            errno = ENXIO;
            return -1;
        }
    }
    return static_cast<int>(transaction->nmsgs);
}

long FakeI2cBus::read(int fd, void* buffer, std::size_t count) {
    std::lock_guard<std::mutex> lock(mtx);
    auto slave = slaves.find(fd);
    if (slave == slaves.end()) {
        errno = EBADF;
        return -1;
    }
    const int n = iRead(slave->second, static_cast<std::uint8_t*>(buffer), count);
    if (n < 0) errno = ENXIO;
    return n;
}

long FakeI2cBus::write(int fd, const void* buffer, std::size_t count) {
    std::lock_guard<std::mutex> lock(mtx);
    auto slave = slaves.find(fd);
    if (slave == slaves.end()) {
        errno = EBADF;
        return -1;
    }
    if (!bWrite(slave->second, static_cast<const std::uint8_t*>(buffer), count)) {
        errno = ENXIO;
        return -1;
    }
    return static_cast<long>(count);
}

}  // namespace vextest
