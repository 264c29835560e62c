#pragma once
// Wire-level instrument emulator on a pseudo-terminal. It owns the master
// side; the box's UART opens devicePath(). Request frames are parsed, frames
// with a wrong CRC are rejected without an answer, and each good request is
// answered by the responder attached to its address (none: silence), framed
// with CRC and ETX, with the responder's faults applied. A long reply goes out
// piece by piece as it is framed.
//
// One thread, started by the constructor and joined by the destructor.

#include "InstrumentResponder.h"

#include <json/value.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vextest {

class InstrumentEmulator {
public:
    InstrumentEmulator();
    ~InstrumentEmulator();
    InstrumentEmulator(const InstrumentEmulator&) = delete;
    InstrumentEmulator& operator=(const InstrumentEmulator&) = delete;

    // The slave side of the pseudo-terminal.
    const std::string& devicePath() const { return strSlavePath; }
    // A master JSON whose "INI"."CONFIG"."CONNECTION" opens this emulator over UART.
    Json::Value jUartSettings() const;

    void attach(const std::string& address, std::shared_ptr<InstrumentResponder> responder);
    void detach(const std::string& address);
    // A scripted responder attached to the address (made on first use).
    std::shared_ptr<ScriptedResponder> script(const std::string& address);

    // Good requests received, in order.
    std::vector<WireRequest> requests();
    // Frames refused for a wrong CRC.
    unsigned rejectedFrames();
    // Every byte sent back so far.
    std::string sentBytes();
    // Waits until `count` replies (silence counts) are done; false on time-out.
    bool waitHandled(std::size_t count, int timeoutMs = 2000);

private:
    void vRun();
    void vHandle(const std::string& frame);
    bool bWriteAll(const std::string& bytes);
    bool bPause(int ms);  // false when stopping

    std::string strSlavePath;
    int iMaster = -1;
    int iSlaveKeep = -1;  // keeps the terminal up while the box has it closed
    std::atomic<bool> bStop{false};

    std::mutex mtx;
    std::condition_variable cvHandled;
    std::map<std::string, std::shared_ptr<InstrumentResponder>> responders;
    std::vector<WireRequest> seen;
    unsigned uRejected = 0;
    std::size_t uHandled = 0;
    std::string strSent;

    std::thread worker;
};

}  // namespace vextest
