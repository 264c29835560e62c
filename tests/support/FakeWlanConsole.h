#pragma once
// Scripted stand-in for the WLAN module's serial console on a
// pseudo-terminal. It owns the master side; the box's wlan_uart opens
// devicePath(). Every line the box sends (ended by "\r") is recorded; when
// echo is on it comes back first, then the lines scripted for it, each
// ended by "\r\n". A line without a script gets no answer. "<...>" frames
// are answered with the raw bytes scripted for them.
//
// sync() reads and answers, on the calling thread, everything the box wrote
// before the call; hooked to the fake board clock's sleeps it keeps the
// box's fake time from running ahead of the console. Between syncs the
// console's own thread answers as bytes come (started by the constructor,
// joined by the destructor).

#include <termios.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vextest {

class FakeWlanConsole {
public:
    FakeWlanConsole();
    ~FakeWlanConsole();
    FakeWlanConsole(const FakeWlanConsole&) = delete;
    FakeWlanConsole& operator=(const FakeWlanConsole&) = delete;

    const std::string& devicePath() const { return strSlavePath; }

    // Lines sent back each time `command` (a line without its "\r") arrives.
    void answer(const std::string& command, std::vector<std::string> lines);
    // Raw bytes sent back for the frame "<request>".
    void answerFrame(const std::string& request, std::string raw);
    void setEcho(bool on);
    // Writes bytes to the box now, unasked.
    void emit(const std::string& raw);

    // Lines received, in order (empty lines included); frames without "<>".
    std::vector<std::string> commands();
    std::vector<std::string> frames();
    void clearRecord();

    void sync();
    // Input speed of the box's side of the terminal and whether it is raw.
    speed_t boxSpeed() const;
    bool boxRaw() const;

private:
    void vRun();
    void vDrain();
    void vFeed(char byte);
    void vLine(const std::string& line);
    void vFrame(const std::string& request);
    void vWrite(const std::string& bytes);
    void vWake();

    std::string strSlavePath;
    int iMaster = -1;
    int iSlaveKeep = -1;
    int aiWake[2] = {-1, -1};
    std::atomic<bool> bStop{false};

    std::mutex mtxDrain;  // reading the master side and strPending
    std::mutex mtxWrite;  // writes to the master side
    std::mutex mtx;
    std::map<std::string, std::vector<std::string>> answers;
    std::map<std::string, std::string> frameAnswers;
    bool bEcho = false;
    std::vector<std::string> received;
    std::vector<std::string> receivedFrames;
    std::string strPending;

    std::thread worker;
};

}  // namespace vextest
