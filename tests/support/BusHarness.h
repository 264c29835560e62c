#pragma once
// The device side end to end: a JV_LowLevelConnection on the emulator's
// pseudo-terminal (its UART settings taken into the default master JSON
// that is handed over), one instrument model per address, the board behind
// its fakes on the fake board clock (each sleep on it takes a little real
// time, so the monitor's threads do not spin), a short exchange time-out, a temporary EEPROM file, and a sink
// for the telegrams of sigTelegram. The connection goes first when the
// harness ends, so the bus thread never outlives the emulator or the board.

#include "JV_LowLevelConnection.h"

#include "ComTaskProbe.h"
#include "FakeBoardClock.h"
#include "InstrumentEmulator.h"
#include "InstrumentModel.h"
#include "MonitorBoard.h"
#include "TempDir.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vextest {

// The connection with its bus task open to tests.
class ConnectionProbe : public TALVERON::Fieldlink::JV_LowLevelConnection {
public:
    ZELMARK::Fieldlink::ComTask& bus() { return task; }
};

// The pieces a JV_LowLevelConnection runs on, without the connection: the
// emulator with its models, the board, the clock, the EEPROM file and the
// document to hand over. Whoever opens a connection on it closes that
// connection before the bench ends.
class BusBench {
public:
    static constexpr unsigned kTimeoutMs = 150;

    BusBench();
    ~BusBench();
    BusBench(const BusBench&) = delete;
    BusBench& operator=(const BusBench&) = delete;

    // A model at the address, made on first use.
    std::shared_ptr<InstrumentModel> model(const std::string& address, const std::string& version = "V7.04");
    // The connection settings of the document handed over.
    Json::Value& connection() { return document.getRootValue()["INI"]["CONFIG"]["CONNECTION"]; }

    TempDir dir;
    std::string eeprom = dir.file("eeprom");
    FakeBoardClock clock{MonitorBoard::clockStart()};
    MonitorBoard board;
    InstrumentEmulator emulator;
    TALVERON::JSON::JSONObject document;

private:
    std::map<std::string, std::shared_ptr<InstrumentModel>> models;
};

class BusHarness : public BusBench {
public:
    BusHarness();
    ~BusHarness();
    BusHarness(const BusHarness&) = delete;
    BusHarness& operator=(const BusHarness&) = delete;

    // setMasterJSON with the document, then open.
    void start();
    // Waits until the predicate holds (polled every 10 ms); false on time-out.
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool waitReady(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Sets job bits on the running bus task, as the request handling does.
    void setJobs(std::uint32_t bits);
    std::uint32_t jobs();

    std::unique_ptr<ConnectionProbe> link;
    std::unique_ptr<TelegramSink> sink;
};

}  // namespace vextest
