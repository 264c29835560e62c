#pragma once
// Shared output port for numbered digital lines, taken as a reference-counted
// Singleton<Gpio>. Each Out() writes one 8-byte record (line, value; 32 bits
// each, board byte order) to the output device. The system never opens the
// device, so Out() reports failure and changes nothing until bOpen() is used.

#include <mutex>
#include <string>

namespace ZELMARK {
namespace Fieldlink {

class Gpio {
public:
    Gpio();
    ~Gpio();
    Gpio(const Gpio&) = delete;
    Gpio& operator=(const Gpio&) = delete;

    // 0 when the record was written, -1 when not open or the write failed.
    int Out(unsigned int line, unsigned int value);
    void vGpLog(const std::string& text, int severity);

    // The output device (none by default) and the step that opens it.
    static void vSetDevicePath(const std::string& path);
    static std::string strGetDevicePath();
    bool bOpen();

private:
    static std::mutex& pathMutex();
    static std::string& devicePath();

    bool bIsOpen = false;
    int iDescriptor = -1;
};

}  // namespace Fieldlink
}  // namespace ZELMARK
