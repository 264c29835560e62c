#pragma once
// Stand-in for i2c-dev behind the I2C bus seam. Chips are attached by 7-bit
// address; plain reads and writes go to the address selected with
// I2C_SLAVE on the descriptor, I2C_RDWR messages to their own addresses.
// An address without a chip does not acknowledge. Every message is logged.
// While one exists it is the I2C module's bus; the destructor puts the libc
// bus back. One at a time; safe to use from several threads.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vextest {

class FakeI2cChip {
public:
    virtual ~FakeI2cChip() = default;
    // One write message; false when the chip does not acknowledge.
    virtual bool write(const std::vector<std::uint8_t>& bytes) = 0;
    // Fills up to count bytes; the number handed out, or -1 for no answer.
    virtual int read(std::uint8_t* out, std::size_t count) = 0;
};

class FakeI2cBus {
public:
    struct Message {
        std::uint8_t address;
        bool read;
        std::vector<std::uint8_t> bytes;
    };

    FakeI2cBus();
    ~FakeI2cBus();
    FakeI2cBus(const FakeI2cBus&) = delete;
    FakeI2cBus& operator=(const FakeI2cBus&) = delete;

    // The chip must outlive the bus (or be detached).
    void attach(std::uint8_t address, FakeI2cChip& chip);
    void detach(std::uint8_t address);
    // Opening this path fails.
    void failOpen(const std::string& path);

    std::vector<Message> messages() const;
    // Write messages to one address, in order.
    std::vector<std::vector<std::uint8_t>> writesTo(std::uint8_t address) const;
    void clearLog();
    std::vector<std::string> opens() const;

    // Bus table entries (used through the seam).
    int open(const char* path, int flags);
    int close(int fd);
    int ioctl(int fd, unsigned long request, void* arg);
    long read(int fd, void* buffer, std::size_t count);
    long write(int fd, const void* buffer, std::size_t count);

private:
    bool bWrite(std::uint8_t address, const std::uint8_t* bytes, std::size_t count);
    int iRead(std::uint8_t address, std::uint8_t* bytes, std::size_t count);

    mutable std::mutex mtx;
    std::map<std::uint8_t, FakeI2cChip*> chips;
    std::map<int, std::uint8_t> slaves;
    std::set<std::string> failing;
    std::vector<std::string> opened;
    std::vector<Message> log;
    int iNextFd = 2001;
};

}  // namespace vextest
