#pragma once
// Recording twins of the memory read-out and compensation services, and a
// fixture that installs them as the protocol objects' sources for its
// lifetime (holding one reference of each, so their state lives as long);
// afterwards the sources are the real decoder and the real relay again.
// Bus-thread use only, like the real services.

#include "CompensateService.h"
#include "MemV7Service.h"

#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vextest {

class FakeMemV7 : public ZELMARK::Fieldlink::MemV7Service {
public:
    void vReset() override;
    void vStart(const std::string& G, std::uint16_t gidx, TALVERON::JSON::JSONObject* master) override;
    void vStop(const std::string& G) override;
    void vFlush(const std::string& G, TALVERON::Telegram* result) override;
    void vWaitDecode() override;
    unsigned uDecodeMem(const std::string& G, const std::string& reply, TALVERON::Telegram*& result,
                        std::uint8_t mode, std::uint16_t count) override;
    bool bBusy() override { return busy; }
    std::uint16_t u16SearchOldestTimeStamp() override;
    bool bGetLimitTimestamp(TALVERON::Telegram*& result) override;

    // Calls in order, e.g. "vStart 01 3", "vWaitDecode", "uDecodeMem 01 1 0".
    std::vector<std::string> calls;
    std::deque<unsigned> decodeResults;  // of uDecodeMem; MEM_EMPTYBLOCK when used up
    std::vector<std::string> replies;    // the texts uDecodeMem was given
    unsigned waitFailures = 0;           // vWaitDecode calls that raise ExceptionLog, as a time-out does
    bool busy = false;
    std::uint16_t oldest = 0;
    bool limitReached = false;
};

class FakeCompensate : public ZELMARK::Fieldlink::CompensateService {
public:
    struct Channel {
        std::set<std::uint16_t> sources;
        std::set<std::pair<std::uint8_t, std::uint8_t>> points;
        std::map<std::uint16_t, std::pair<std::uint8_t, std::string>> fetch;  // what u8Get... answers
        std::map<std::uint16_t, std::string> stored;                           // what vSet... got
        std::map<std::uint16_t, std::uint32_t> listeners;                      // device -> AUT word
    };

    bool bTestPressG(std::uint16_t g) override { return press.sources.count(g) != 0; }
    bool bTestTempG(std::uint16_t g) override { return temp.sources.count(g) != 0; }
    bool bTestRG(std::uint16_t g) override { return r.sources.count(g) != 0; }
    bool bTestPressM(std::uint8_t m_, std::uint8_t m) override { return press.points.count({m_, m}) != 0; }
    bool bTestTempM(std::uint8_t m_, std::uint8_t m) override { return temp.points.count({m_, m}) != 0; }
    bool bTestRM(std::uint8_t m_, std::uint8_t m) override { return r.points.count({m_, m}) != 0; }
    std::uint8_t u8GetPress(std::uint16_t g, std::string& value) override { return fetch(press, g, value); }
    std::uint8_t u8GetTemp(std::uint16_t g, std::string& value) override { return fetch(temp, g, value); }
    std::uint8_t u8GetR(std::uint16_t g, std::string& value) override { return fetch(r, g, value); }
    void vSetPress(std::uint16_t g, std::string& value) override { press.stored[g] = value; }
    void vSetTemp(std::uint16_t g, std::string& value) override { temp.stored[g] = value; }
    void vSetR(std::uint16_t g, std::string& value, std::uint8_t) override { r.stored[g] = value; }
    bool bTestGListenerP(std::uint16_t g) override { return press.listeners.count(g) != 0; }
    bool bTestGListenerT(std::uint16_t g) override { return temp.listeners.count(g) != 0; }
    void vSetAutGListenerP(std::uint16_t g, std::uint32_t aut) override { press.listeners[g] = aut; }
    void vSetAutGListenerT(std::uint16_t g, std::uint32_t aut) override { temp.listeners[g] = aut; }
    std::uint32_t u32GetAutGListenerP(std::uint16_t g) override { return press.listeners[g]; }
    std::uint32_t u32GetAutGListenerT(std::uint16_t g) override { return temp.listeners[g]; }
    void vDelGListenerP(std::uint16_t g) override { press.listeners.erase(g); }
    void vDelGListenerT(std::uint16_t g) override { temp.listeners.erase(g); }
    void vReset(std::uint16_t g) override { resets.push_back(g); }
    void vAddCompList(std::uint16_t g, std::uint8_t m_, std::uint8_t m, std::string& name) override;

    Channel press, temp, r;
    std::vector<std::uint16_t> resets;
    std::vector<std::string> added;  // "g m_ m name"

private:
    static std::uint8_t fetch(Channel& channel, std::uint16_t g, std::string& value);
};

class FakeProtocolServices {
public:
    FakeProtocolServices();
    ~FakeProtocolServices();
    FakeProtocolServices(const FakeProtocolServices&) = delete;
    FakeProtocolServices& operator=(const FakeProtocolServices&) = delete;

    FakeMemV7& mem() { return *ptMem; }
    FakeCompensate& comp() { return *ptComp; }
    // Removes both sources (protocol objects can no longer be made) or puts them back.
    static void uninstall();
    static void install();

private:
    FakeMemV7* ptMem;
    FakeCompensate* ptComp;
};

}  // namespace vextest
